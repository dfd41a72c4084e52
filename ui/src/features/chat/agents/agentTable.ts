// The agent table lives in lib/agents, where the settings tabs read it too.
export * from '../../../lib/agents/agentTable'
