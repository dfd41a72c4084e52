// Text helpers: the repairs chat text gets before its Markdown parse, and time left as text.
export { padBoldMarkers, separateUrlFromCjk } from './chatTextFixes'
export { formatTimeUntil } from './formatTimeUntil'
