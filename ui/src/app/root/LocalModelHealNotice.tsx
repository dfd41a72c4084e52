import { useEffect } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { bridge } from '../../lib/protocol/bridge'
import { rpcChannels } from '../../lib/protocol/channels'

export const HEAL_NOTICE_RETRY_MS = 250
export const HEAL_NOTICE_RETRIES = 20

interface HealNotice {
  oldModelId?: string
  newModelId?: string
}

let shown = false

export function LocalModelHealNotice() {
  const { t, i18n } = useTranslation()
  const language = i18n.language

  useEffect(() => {
    let stopped = false
    let retryTimer: ReturnType<typeof setTimeout> | null = null

    const show = (notice: HealNotice | null | undefined) => {
      if (!notice || shown) return
      shown = true
      const values = { oldModelId: notice.oldModelId, newModelId: notice.newModelId }
      toast.info(t('voice.modelAutoHealed', { defaultValue: 'Local model switched' }), {
        description: t('voice.modelAutoHealedDesc', {
          ...values,
          defaultValue: 'Kovabox switched from {{oldModelId}} to {{newModelId}} because the previous model is not supported on this Mac.',
        }),
      })
    }

    const unsubscribe = bridge.on<HealNotice>(rpcChannels.speech.onLocalModelHealed, show)

    // The backend keeps a notice from before the page connected; ask until the connection is up.
    const ask = (retriesLeft: number) => {
      bridge.invoke<HealNotice | null>(rpcChannels.speech.localModelHealNotice).then(
        (notice) => {
          if (!stopped) show(notice)
        },
        () => {
          if (stopped || retriesLeft === 0) return
          retryTimer = setTimeout(() => {
            retryTimer = null
            if (!stopped) ask(retriesLeft - 1)
          }, HEAL_NOTICE_RETRY_MS)
        },
      )
    }
    ask(HEAL_NOTICE_RETRIES)

    return () => {
      stopped = true
      if (retryTimer !== null) clearTimeout(retryTimer)
      unsubscribe()
    }
  }, [t, language])

  return null
}
