import { forwardRef } from 'react'
import { Textarea } from '../../components/ui'

export interface SimpleComposerProps {
  value: string
  onChange: (text: string) => void
  onSubmit: () => void
  placeholder: string
  disabled?: boolean
}

// Enter sends, Shift+Enter breaks the line.
export const SimpleComposer = forwardRef<HTMLTextAreaElement, SimpleComposerProps>(function SimpleComposer(
  { value, onChange, onSubmit, placeholder, disabled },
  ref,
) {
  return (
    <div className="p-2">
      <Textarea
        ref={ref}
        rows={2}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault()
            if (!disabled) onSubmit()
          }
        }}
        className="min-h-[3rem] resize-none text-sm"
      />
    </div>
  )
})
