import { useCallback, useEffect, useRef, useState } from 'react'
import { bridge, rpcChannels } from '../../../lib/protocol'
import { NO_AUTH, type AuthState } from './opencodeRules'

export const INVALID_KEY_REASON = 'invalid_key'

export interface SignInState {
  url: string | null
  submitting: boolean
  localError: string | null
  needsAuth: string | null
  bannerDismissed: boolean
}

const START: SignInState = { url: null, submitting: false, localError: null, needsAuth: null, bannerDismissed: false }

const forOpenCode = (data: unknown) => !!data && typeof data === 'object' && (data as { agent?: unknown }).agent === 'opencode'

// The agent's own sign-in state and the events that drive the code dialog, while the page is open.
export function useOpenCodeAuth(invalidKeyText: string) {
  const [auth, setAuth] = useState<AuthState>(NO_AUTH)
  const [signIn, setSignIn] = useState<SignInState>(START)
  const mounted = useRef(true)

  const refresh = useCallback(() => {
    bridge.invoke<AuthState | undefined>(rpcChannels.config.getOpenCodeAuthState).then(
      (answer) => {
        if (answer && mounted.current) setAuth(answer)
      },
      (error: unknown) => console.error('Failed to read OpenCode auth state:', error),
    )
  }, [])

  useEffect(() => {
    mounted.current = true
    refresh()
    const patch = (p: Partial<SignInState>) => setSignIn((s) => ({ ...s, ...p }))
    const offs = [
      bridge.on<{ url?: unknown }>(rpcChannels.config.onOpenCodeLoginPrompt, (d) => {
        if (typeof d?.url === 'string' && d.url) patch({ url: d.url, submitting: false, localError: null })
      }),
      bridge.on<{ reason?: unknown }>(rpcChannels.config.onOpenCodeNeedsAuth, (d) => {
        const reason = typeof d?.reason === 'string' && d.reason ? d.reason : 'auth_missing'
        patch({
          needsAuth: reason,
          bannerDismissed: false,
          url: null,
          submitting: false,
          ...(reason === INVALID_KEY_REASON ? { localError: invalidKeyText } : {}),
        })
        refresh()
      }),
      bridge.on(rpcChannels.config.onConfig, () => refresh()),
      bridge.on(rpcChannels.config.onLoginSuccess, (d) => {
        if (!forOpenCode(d)) return
        patch({ url: null, submitting: false, localError: null, needsAuth: null })
        refresh()
      }),
      bridge.on<{ error?: unknown }>(rpcChannels.config.onLoginFailed, (d) => {
        if (!forOpenCode(d)) return
        patch({ url: null, submitting: false, localError: typeof d.error === 'string' && d.error ? d.error : invalidKeyText })
        refresh()
      }),
      bridge.on(rpcChannels.config.onLoginCancelled, (d) => {
        if (forOpenCode(d)) patch({ url: null, submitting: false })
      }),
    ]
    return () => {
      mounted.current = false
      for (const off of offs) off()
    }
  }, [refresh, invalidKeyText])

  return { auth, signIn, setSignIn, refresh }
}
