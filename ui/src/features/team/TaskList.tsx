import { useTranslation } from 'react-i18next'
import type { ChannelTask } from '../../store'
import { visibleTasks } from './teamRules'

const DOT: Record<string, string> = { in_progress: 'bg-blue-500', completed: 'bg-green-500' }

export function TaskList({ tasks }: { tasks: ChannelTask[] }) {
  const { t } = useTranslation()
  const list = visibleTasks(tasks)
  if (list.length === 0) return <p className="px-1 text-xs text-muted-foreground">{t('channel.tasks.empty')}</p>
  return (
    <ul className="flex flex-col gap-1.5" data-testid="task-list">
      {list.map((task) => {
        const status = String(task.status ?? 'pending')
        const blocked = Array.isArray(task.blockedBy) ? task.blockedBy.length : 0
        const owner = typeof task.ownerName === 'string' ? task.ownerName : ''
        const description = typeof task.description === 'string' ? task.description : ''
        const label = t(`channel.tasks.status.${status}`, { defaultValue: t('channel.tasks.status.pending') })
        return (
          <li key={task.taskId} data-task-id={task.taskId} className="rounded-md border border-border px-2 py-1.5 text-xs">
            <div className="flex items-center gap-1.5">
              <span className={`size-2 shrink-0 rounded-full ${DOT[status] ?? 'bg-amber-500'}`} />
              <span className="truncate font-medium">{String(task.subject ?? '')}</span>
            </div>
            {description && status !== 'completed' ? <p className="mt-0.5 line-clamp-3 text-muted-foreground">{description}</p> : null}
            <p className="mt-0.5 text-[11px] text-muted-foreground">
              {label}
              {owner ? ` · @${owner}` : ''}
              {blocked > 0 ? ` · ${t('channel.tasks.blockedBy', { count: blocked })}` : ''}
            </p>
          </li>
        )
      })}
    </ul>
  )
}
