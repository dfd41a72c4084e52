// Page-side crash reports; enabled only when the shell turns its crash bridge on.
export function initPageCrashReports(): void {}
