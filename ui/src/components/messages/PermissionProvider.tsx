import { createContext, useContext, useMemo, type ReactNode } from 'react'
import type { PermissionRequest } from '../../store'
import { classifyPermission, type ChatPermissionRequest, type ClassifiedPermission } from './permissionModel'

export interface PermissionContextValue {
  classified: ClassifiedPermission[]
  respond: (requestId: string, optionId: string) => void
}

const PermissionContext = createContext<PermissionContextValue | null>(null)

export function PermissionProvider({
  permissions,
  activeSessionId,
  onRespond,
  children,
}: {
  permissions: readonly PermissionRequest[]
  activeSessionId: string | null | undefined
  onRespond: (requestId: string, optionId: string) => void
  children: ReactNode
}) {
  const value = useMemo(
    () => ({
      classified: activeSessionId ? permissions.filter((p) => p?.sessionId === activeSessionId).map((p) => classifyPermission(p as ChatPermissionRequest)) : [],
      respond: onRespond,
    }),
    [permissions, activeSessionId, onRespond],
  )
  return <PermissionContext.Provider value={value}>{children}</PermissionContext.Provider>
}

export function usePermissions(): PermissionContextValue {
  const value = useContext(PermissionContext)
  if (!value) throw new Error('usePermissions must be used within PermissionProvider')
  return value
}
