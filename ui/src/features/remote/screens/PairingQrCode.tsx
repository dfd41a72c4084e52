import QRCode from 'qrcode'
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../components/ui'
import type { PairingInfo } from '../pairing/pairingInfo'
import { copyText } from '../../../lib/copyText'
import { encodePairingLink } from '../pairing/pairingLink'
import { errorMessage } from '../../../lib/errorMessage'

export const QR_OPTIONS = {
  width: 256,
  margin: 2,
  color: { dark: '#000000', light: '#ffffff' },
  errorCorrectionLevel: 'M',
} as const

function linkOf(info: PairingInfo): { link: string | null; error: string | null } {
  try {
    return { link: encodePairingLink(info), error: null }
  } catch (error) {
    return { link: null, error: errorMessage(error) }
  }
}

export function PairingQrCode({ pairingInfo }: { pairingInfo: PairingInfo }) {
  const { t } = useTranslation()
  const { link, error } = useMemo(() => linkOf(pairingInfo), [pairingInfo])
  const [image, setImage] = useState<{ link: string; url: string } | null>(null)
  const [copied, setCopied] = useState(false)

  useEffect(() => {
    if (!link) return
    let live = true
    QRCode.toDataURL(link, QR_OPTIONS)
      .then((url) => {
        if (live) setImage({ link, url })
      })
      .catch((failure: unknown) => console.error('Failed to render pairing QR code:', failure))
    return () => {
      live = false
    }
  }, [link])

  useEffect(() => {
    if (!copied) return
    const timer = setTimeout(() => setCopied(false), 2_000)
    return () => clearTimeout(timer)
  }, [copied])

  // An invitation the backend made but that cannot be written as a link: say so, keep the tab.
  if (!link) {
    return (
      <p role="alert" className="text-xs text-destructive">
        {error}
      </p>
    )
  }

  const copy = () => {
    copyText(link)
      .then(() => setCopied(true))
      .catch((failure: unknown) => console.error('Failed to copy pairing link:', failure))
  }

  return (
    <div data-pairing-qr="" className="flex flex-col items-center gap-3">
      {image && image.link === link ? (
        <img src={image.url} width={200} height={200} className="h-[200px] w-[200px] rounded border-2" alt={t('remote.qr.altText')} />
      ) : null}
      <div className="flex items-center gap-2">
        <code className="rounded bg-muted px-2 py-1 text-xs">
          {pairingInfo.routeType} / {pairingInfo.deviceId.slice(0, 8)}...
        </code>
        <Button size="sm" variant="outline" onClick={copy}>
          {copied ? t('remote.qr.copied') : t('remote.qr.copy')}
        </Button>
      </div>
      <p className="max-w-sm text-center text-xs text-muted-foreground">{t('remote.qr.instructions')}</p>
    </div>
  )
}
