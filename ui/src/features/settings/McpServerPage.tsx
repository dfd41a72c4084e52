import { useNavigate, useParams } from 'react-router'

export interface McpServer {
  name: string
  validationIssues?: unknown[]
  [key: string]: unknown
}

// Route "/mcp/:name"; "_new" opens the form for a new server.
export function McpServerPage() {
  const { name } = useParams()
  const navigate = useNavigate()
  return (
    <div data-mcp-server={name} className="p-6">
      <button type="button" onClick={() => navigate('/settings?tab=integrations')}>
        ←
      </button>
    </div>
  )
}
