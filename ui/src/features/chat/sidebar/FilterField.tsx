import { memo, useEffect, type KeyboardEvent, type RefObject } from 'react'
import { OWN_ESCAPE } from '../../../lib/shortcuts/shortcuts'

interface FieldProps {
  field: RefObject<HTMLInputElement | null>
  placeholder: string
  onText: (text: string) => void
  onKey: (e: KeyboardEvent<HTMLInputElement>) => void
}

// The field is left to the browser (the list follows what it holds): a controlled field would be
// written back on every keystroke, and with props that stay the same it is not drawn again. Its
// input events are taken on their way down, at the document, and go no further: React's own
// listeners at its root have nothing to do with them (the field has no input or change handlers),
// yet they would look for handlers on every keystroke, and after a change event write the field's
// name and type attributes again.
export const FilterField = memo(function FilterField({ field, placeholder, onText, onKey }: FieldProps) {
  useEffect(() => {
    const input = field.current
    if (!input) return
    const onInput = (e: Event) => {
      if (e.target !== input) return
      e.stopPropagation()
      onText(input.value)
    }
    const page = input.ownerDocument
    page.addEventListener('input', onInput, true)
    return () => page.removeEventListener('input', onInput, true)
  }, [field, onText])
  return (
    <input
      ref={field}
      data-testid="sidebar-search"
      {...OWN_ESCAPE}
      placeholder={placeholder}
      onKeyDown={onKey}
      className="h-8 w-full rounded-md border border-input bg-transparent pl-8 pr-7 text-sm outline-none placeholder:text-muted-foreground"
    />
  )
})
