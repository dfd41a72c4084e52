export { AgentBadge } from '../../../components/ui/AgentBadge'
