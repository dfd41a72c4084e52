export default function NotchApp() {
  return <div className="h-screen w-screen bg-transparent" data-window="notch" />
}
