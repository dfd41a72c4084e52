import { MoreHorizontal } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, ProgressBar, mergeClassNames } from '../../../components/ui'
import { usePlatform } from '../../../lib/platform'
import {
  engineState,
  loadedModelOf,
  modelBadges,
  modelDescriptionKey,
  sizeText,
  sortSpeechModels,
  splitShownModels,
  type ModelBadge,
  type SpeechModelEntry,
} from './localModels'
import type { LocalSpeechModelsState } from './useLocalSpeechModels'

const BADGE_KEYS: Record<ModelBadge, string> = {
  selected: 'voice.selected',
  running: 'voice.running',
  starting: 'voice.whisperServer.starting',
  ready: 'voice.modelReady',
  downloading: 'voice.downloading',
  notDownloaded: 'voice.modelNotReady',
}

function ModelCard({ model, s }: { model: SpeechModelEntry; s: LocalSpeechModelsState }) {
  const { t } = useTranslation()
  const state = engineState(model.engine, s.whisper, s.qwen)
  const loaded = loadedModelOf(model.engine, s.whisper, s.qwen)
  const running = state === 'ready' && loaded === model.id
  const starting = state === 'starting' && loaded === model.id
  const selected = model.id === s.selected
  const downloading = s.downloading === model.id
  const needsRuntime = model.engine === 'qwen-asr' && s.qwen?.runtimeInstalled !== true
  const badges = modelBadges(model, { selected, running, starting, downloading })

  const installButton = (
    <Button size="sm" disabled={s.installing || s.downloading !== null} onClick={() => void s.installRuntime()}>
      {s.installing ? t('voice.qwenInstalling') : t('voice.installRuntime')}
    </Button>
  )
  let action
  if (downloading) {
    action = (
      <Button size="sm" disabled>
        {t('voice.downloading')}
      </Button>
    )
  } else if (model.downloaded) {
    if (needsRuntime && selected) action = installButton
    else if (running)
      action = (
        <Button size="sm" variant="outline" onClick={() => s.stopEngine(model.engine)}>
          {t('voice.whisperStopServer')}
        </Button>
      )
    else if (selected)
      action = (
        <Button size="sm" variant="outline" onClick={() => s.startModel(model.id)}>
          {t('voice.whisperStartServer')}
        </Button>
      )
    else
      action = (
        <Button size="sm" variant="outline" onClick={() => void s.select(model.id)}>
          {t('voice.useModel')}
        </Button>
      )
  } else if (needsRuntime) {
    action = installButton
  } else {
    action = (
      <Button size="sm" disabled={s.downloading !== null} onClick={() => void s.download(model)}>
        {t('voice.download')}
      </Button>
    )
  }

  const runtimeLabel = model.engine === 'qwen-asr' ? 'mlx-qwen3-asr' : s.whisper?.runtimeLabel || 'speech-server'
  const showLoaded = (state === 'ready' || state === 'starting') && loaded
  const engineError = model.engine === 'qwen-asr' ? s.qwen?.serverError : s.whisper?.serverError

  return (
    <div className={mergeClassNames('rounded-md border p-3', selected ? 'border-primary/60' : 'border-border')} data-speech-model={model.id}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 space-below-1">
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="text-sm font-medium">{model.name}</span>
            {badges.map((b) => (
              <span
                key={b}
                data-badge={b}
                className={mergeClassNames(
                  'rounded px-1.5 py-0.5 text-[10px]',
                  b === 'running' ? 'bg-green-500/15 text-green-600' : b === 'selected' ? 'bg-primary/10 text-primary' : 'bg-muted text-muted-foreground',
                )}
              >
                {t(BADGE_KEYS[b])}
              </span>
            ))}
          </div>
          <p className="text-xs text-muted-foreground">
            {t(modelDescriptionKey(model.id))} · {sizeText(model.sizeBytes)}
            {model.note ? <span className="ml-1 text-amber-600">{t('voice.whisperTurboWarning', model.note)}</span> : null}
          </p>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {action}
          {model.downloaded ? (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button size="icon" variant="ghost" className="h-8 w-8" aria-label={t('voice.modelActions')}>
                  <MoreHorizontal />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem className="text-destructive" onSelect={() => void s.remove(model)}>
                  {t('voice.delete')}
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          ) : null}
        </div>
      </div>
      {downloading && s.progress ? (
        <div className="mt-2 space-below-1" data-download-progress="">
          <p className="text-xs text-muted-foreground">{s.progress.message}</p>
          {s.progress.percent !== undefined ? <ProgressBar percent={s.progress.percent} className="h-1.5" /> : null}
        </div>
      ) : null}
      {needsRuntime && selected ? <p className="mt-2 text-xs text-muted-foreground">{t('voice.qwenRuntimeDesc')}</p> : null}
      {model.engine === 'qwen-asr' && s.installing && s.installMessage ? <p className="mt-2 text-xs text-muted-foreground">{s.installMessage}</p> : null}
      {selected && model.downloaded ? (
        <p className="mt-2 text-xs text-muted-foreground" data-runtime-line="">
          {t('voice.runtime')}: {runtimeLabel}
          {showLoaded ? ` · ${t('voice.loadedModel')}: ${loaded}` : ''}
        </p>
      ) : null}
      {selected && state === 'error' && engineError ? <p className="mt-1 text-xs text-destructive">{engineError}</p> : null}
    </div>
  )
}

// The backend may run elsewhere, but the command is for the machine the user sits at.
function ffmpegCommandKey(p: { isWindows: boolean; isMac: boolean }): string {
  if (p.isWindows) return 'voice.ffmpegInstallWindows'
  if (p.isMac) return 'voice.ffmpegInstallMac'
  return 'voice.ffmpegInstallLinux'
}

export function LocalSpeechModels({ models: s }: { models: LocalSpeechModelsState }) {
  const { t } = useTranslation()
  const platform = usePlatform()
  const sorted = sortSpeechModels(s.merged)
  const { shown, hidden } = splitShownModels(sorted, s.selected, s.downloading)
  const visible = s.showAll ? [...shown, ...hidden] : shown
  return (
    <div className="space-below-3" data-local-speech-models="">
      {sorted.length > 0 ? (
        <div className="space-below-2">
          <div>
            <h4 className="text-sm font-medium">{t('voice.localModels')}</h4>
            <p className="text-xs text-muted-foreground">{t('voice.localModelsHelp')}</p>
          </div>
          {visible.map((m) => (
            <ModelCard key={`${m.engine}:${m.id}`} model={m} s={s} />
          ))}
          {hidden.length > 0 ? (
            <Button size="sm" variant="ghost" data-show-models="" onClick={() => s.setShowAll(!s.showAll)}>
              {s.showAll ? t('voice.hideAvailableModels') : t('voice.showAvailableModels', { count: hidden.length })}
            </Button>
          ) : null}
        </div>
      ) : null}
      {s.errors.whisper ? (
        <p className="text-xs text-destructive" data-engine-error="whisper">
          {s.errors.whisper}
        </p>
      ) : null}
      {s.errors['qwen-asr'] ? (
        <p className="text-xs text-destructive" data-engine-error="qwen-asr">
          {s.errors['qwen-asr']}
        </p>
      ) : null}
      {s.whisper?.selectedModelCompatible === false && s.whisper.modelId ? (
        <p className="text-xs text-amber-600">{t('voice.selectionAdjusted', { model: s.whisper.modelId, selected: s.whisper.configuredModelId ?? '' })}</p>
      ) : null}
      {s.selectedEngine && s.whisper?.ffmpegInstalled === false ? (
        <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-xs">
          <p className="font-medium">{t('voice.ffmpegMissing')}</p>
          <p className="mt-1 text-muted-foreground">{t('voice.ffmpegMissingDesc')}</p>
          <code className="mt-1 block font-mono">{t(ffmpegCommandKey(platform))}</code>
        </div>
      ) : null}
      {s.selectedEngine === 'qwen-asr' && s.asrPostProcess && s.qwen?.runtimeInstalled === true ? (
        <p className="text-xs text-muted-foreground">{t('voice.qwenPostProcessHint')}</p>
      ) : null}
    </div>
  )
}
