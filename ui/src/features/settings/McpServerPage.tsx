// The dialog's route "/mcp/:name" shows the MCP feature's server page.
export { McpServerPage } from '../mcp'
export type { McpServer } from '../../store'
