import { errorMessage } from '../../lib/errorMessage'
// Built from text nodes only: the error can carry text from anywhere and must never become markup.
export function showLoadFailure(error: unknown): void {
  console.error('[Kovabox] Failed to load app:', error)
  const root = document.getElementById('root')
  if (!root) return

  const page = document.createElement('div')
  page.setAttribute('role', 'alert')
  page.style.cssText =
    'min-height:100vh;display:flex;align-items:center;justify-content:center;' +
    'font-family:system-ui,-apple-system,"Segoe UI",sans-serif;background:#f5f5f5;color:#333;padding:24px;box-sizing:border-box'

  const box = document.createElement('div')
  box.style.cssText = 'max-width:420px;width:100%;text-align:center'

  const heading = document.createElement('h1')
  heading.style.cssText = 'font-size:20px;font-weight:600;margin:0 0 12px'
  heading.textContent = 'Failed to load Kovabox'

  const message = document.createElement('p')
  message.style.cssText = 'font-size:14px;margin:0 0 20px;word-break:break-word;white-space:pre-wrap'
  message.textContent = errorMessage(error)

  const button = document.createElement('button')
  button.type = 'button'
  button.style.cssText = 'font:inherit;font-size:14px;padding:8px 20px;border-radius:6px;border:1px solid #ccc;background:#fff;color:#333;cursor:pointer'
  button.textContent = 'Reload'
  button.addEventListener('click', () => window.location.reload())

  box.append(heading, message, button)
  page.append(box)
  root.replaceChildren(page)
}
