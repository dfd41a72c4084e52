// MCP servers: the integrations tab's list, the server page and their backend operations.
export { McpServerList } from './McpServerList'
export { McpServerPage } from './McpServerPage'
