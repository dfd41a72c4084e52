// What an empty chat shows over its list.
export function EmptyChatGreeting() {
  return (
    <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center text-center">
      <h2 className="text-lg font-semibold">Hi! I&apos;m your AI assistant.</h2>
      <p className="text-sm text-muted-foreground">Ask me anything or give me a task to work on.</p>
    </div>
  )
}
