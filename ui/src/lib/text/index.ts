// Text helpers: backend fields shown as text, the repairs chat text gets before its Markdown parse,
// and time left as text.
export { textOf, lookupText } from './backendText'
export { padBoldMarkers, separateUrlFromCjk } from './chatTextFixes'
export { formatTimeUntil } from './formatTimeUntil'
