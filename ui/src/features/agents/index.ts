// The agents tab: which coding agents are on, how each signs in, and the OpenCode page.
export { AgentsSettingsTab } from './AgentsSettingsTab'
