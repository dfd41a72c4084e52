// Stands in for the main chat view until the chat area provides it.
export function MainViewPlaceholder() {
  return (
    <main className="flex h-screen items-center justify-center bg-background text-foreground">
      <h1 className="text-xl font-semibold">Kovabox</h1>
    </main>
  )
}
