import { SidebarUpdateButton } from '../../features/updates'
import { useConnection } from '../../store/hooks'

// Stands in for the main chat view until the chat area provides it; it shows the connection's
// error text (a failed sidecar, a lost connection) as the chat view's banner will.
export function MainViewPlaceholder() {
  const { error } = useConnection()
  return (
    <main className="flex h-screen flex-col items-center justify-center gap-3 bg-background text-foreground">
      <h1 className="text-xl font-semibold">Kovabox</h1>
      {error ? (
        <p role="status" className="max-w-md text-center text-sm text-muted-foreground">
          {error}
        </p>
      ) : null}
      {/* Where the sidebar's foot will hold it. */}
      <div className="fixed bottom-3 left-3 w-56">
        <SidebarUpdateButton />
      </div>
    </main>
  )
}
