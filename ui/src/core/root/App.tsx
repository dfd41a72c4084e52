export default function App() {
  return (
    <main className="flex h-screen items-center justify-center bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100">
      <h1 className="text-xl font-semibold">Kovabox</h1>
    </main>
  )
}
