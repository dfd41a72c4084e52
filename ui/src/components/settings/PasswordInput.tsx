import { Eye, EyeOff } from 'lucide-react'
import { forwardRef, useState, type ChangeEvent, type InputHTMLAttributes } from 'react'
import { useTranslation } from 'react-i18next'
import { Input } from '../ui/formControls'
import { mergeClassNames } from '../ui/mergeClassNames'
import { normalizeKeyInput } from './keyInput'

export type PasswordInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type'> & {
  // Off for secrets whose spaces matter (environment values): then the text is only masked.
  clean?: boolean
}

// A masked field for keys and tokens; its owner only ever sees cleaned text.
export const PasswordInput = forwardRef<HTMLInputElement, PasswordInputProps>(({ className, onChange, disabled, clean = true, ...props }, ref) => {
  const { t } = useTranslation()
  const [visible, setVisible] = useState(false)

  const handleChange = (event: ChangeEvent<HTMLInputElement>) => {
    const cleaned = clean ? normalizeKeyInput(event.target.value) : event.target.value
    // Only replace the text when cleaning changed it, so the caret stays put otherwise.
    if (cleaned !== event.target.value) event.target.value = cleaned
    onChange?.(event)
  }

  const label = visible ? t('common.hidePassword') : t('common.showPassword')
  return (
    <div className="relative flex w-full items-center">
      <Input
        ref={ref}
        {...props}
        type={visible ? 'text' : 'password'}
        autoComplete="off"
        disabled={disabled}
        onChange={handleChange}
        className={mergeClassNames('pr-9', className)}
      />
      <button
        type="button"
        tabIndex={-1}
        aria-label={label}
        title={label}
        disabled={disabled}
        onClick={() => setVisible((v) => !v)}
        className="absolute right-0 flex h-9 w-9 items-center justify-center text-muted-foreground hover:text-foreground disabled:cursor-not-allowed disabled:opacity-50"
      >
        {visible ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
      </button>
    </div>
  )
})
PasswordInput.displayName = 'PasswordInput'
