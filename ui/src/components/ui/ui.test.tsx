import { cleanup, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  Button,
  ChoiceSelect,
  Dialog,
  DialogContent,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  IconButton,
  Input,
  ProgressBar,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  TooltipProvider,
  agentStatusDotClass,
  agentStatusLabelKey,
  fromSelectValue,
  mergeClassNames,
} from '.'

afterEach(cleanup)

// jsdom has no layout; Radix Select scrolls its selected item into view.
Element.prototype.scrollIntoView ??= () => {}

describe('class names', () => {
  it.each([
    [['px-4 py-2', 'px-2'], 'py-2 px-2'],
    [['p-6', 'p-0'], 'p-0'],
    [['text-sm', { 'font-bold': true, hidden: false }, null, undefined, false, ['a', 'b']], 'text-sm font-bold a b'],
    [['bg-primary', 'bg-destructive/90'], 'bg-destructive/90'],
  ])('%j gives %s', (input, expected) => {
    expect(mergeClassNames(...input)).toBe(expected)
  })

  it('a caller padding replaces the kit padding of the same axis', () => {
    render(<Button className="px-1">go</Button>)
    const classes = screen.getByRole('button', { name: 'go' }).className.split(' ')
    expect(classes).toContain('px-1')
    expect(classes).not.toContain('px-4')
    expect(classes).toContain('py-2')
    render(<Input className="px-0" placeholder="p" />)
    expect(screen.getByPlaceholderText('p').className).not.toContain('px-3')
  })
})

describe('kit behaviour', () => {
  it('Button asChild renders the link with the button classes and no button element', () => {
    render(
      <Button asChild variant="outline">
        <a href="#x">link</a>
      </Button>,
    )
    const link = screen.getByRole('link', { name: 'link' })
    expect(link.className).toContain('border-input')
    expect(screen.queryByRole('button')).toBeNull()
  })

  it('the dialog close button reads "Close" and closes it', async () => {
    function Harness() {
      return (
        <Dialog defaultOpen>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>Title</DialogTitle>
          </DialogContent>
        </Dialog>
      )
    }
    render(<Harness />)
    expect(screen.getByRole('dialog')).toBeTruthy()
    await userEvent.click(screen.getByRole('button', { name: 'Close' }))
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('the popper select list is at least as wide as its trigger', () => {
    render(
      <Select open value="a">
        <SelectTrigger>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="a">A</SelectItem>
        </SelectContent>
      </Select>,
    )
    const viewport = document.querySelector('[data-radix-select-viewport]')
    expect(viewport?.className).toContain('min-w-[var(--radix-select-trigger-width)]')
  })

  it.each([
    ['stopped', 'bg-muted-foreground', 'chat.status.starting'],
    ['ready', 'bg-green-500', 'chat.status.ready'],
    ['needs_setup', 'bg-amber-500', 'common.status.needs_setup'],
    ['something', 'bg-blue-500 animate-status-pulse', 'chat.status.connecting'],
    ['toString', 'bg-blue-500 animate-status-pulse', 'chat.status.connecting'],
  ])('status %s shows %s with %s', (status, dot, label) => {
    expect(agentStatusDotClass(status)).toBe(dot)
    expect(agentStatusLabelKey(status)).toBe(label)
  })

  it.each([
    ['__none__', null],
    ['', null],
    ['x', 'x'],
  ])('select value %j maps to %j', (value, expected) => {
    expect(fromSelectValue(value)).toBe(expected)
  })
})

describe('progress bar', () => {
  it.each([
    [42.5, '42.5%'],
    [150, '100%'],
    [-3, '0%'],
    [Number.NaN, '0%'],
  ])('%s fills %s', (percent, width) => {
    const { container } = render(<ProgressBar percent={percent} className="h-2" />)
    const track = container.firstElementChild as HTMLElement
    expect(track.className.split(' ')).toEqual(expect.arrayContaining(['h-2', 'bg-current/20']))
    expect(track.className.split(' ')).not.toContain('h-1')
    expect((track.firstElementChild as HTMLElement).style.width).toBe(width)
  })
})

describe('choice select', () => {
  it('shows the chosen label, lists every choice and sends the one picked', async () => {
    const onValueChange = vi.fn()
    render(
      <ChoiceSelect
        value="b"
        onValueChange={onValueChange}
        choices={[
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Beta' },
        ]}
        id="pick"
        aria-label="Letter"
        className="w-44"
      />,
    )
    const trigger = screen.getByRole('combobox', { name: 'Letter' })
    expect(trigger.id).toBe('pick')
    expect(trigger.className).toContain('w-44')
    expect(trigger.textContent).toBe('Beta')
    trigger.focus()
    await userEvent.keyboard('{Enter}')
    expect((await screen.findAllByRole('option')).map((o) => o.textContent)).toEqual(['Alpha', 'Beta'])
    await userEvent.click(screen.getByRole('option', { name: 'Alpha' }))
    expect(onValueChange).toHaveBeenCalledWith('a')
  })
})

describe('icon button', () => {
  const withTooltips = (node: React.ReactNode) => render(<TooltipProvider delayDuration={0}>{node}</TooltipProvider>)

  it.each([
    ['the label', undefined, 'Reload'],
    ['its own text', 'Reload — twice', 'Reload — twice'],
  ])('is named by its label and its tooltip says %s', async (_case, tooltip, shown) => {
    const onClick = vi.fn()
    withTooltips(
      <IconButton label="Reload" tooltip={tooltip} data-testid="reload" onClick={onClick}>
        <svg />
      </IconButton>,
    )
    const button = screen.getByRole('button', { name: 'Reload' })
    expect(button.getAttribute('type')).toBe('button')
    expect(button.dataset.testid).toBe('reload')
    await userEvent.click(button)
    expect(onClick).toHaveBeenCalledTimes(1)
    button.blur()
    button.focus()
    expect((await screen.findByRole('tooltip')).textContent).toBe(shown)
  })

  it('keeps the bar look unless bare, and merges a caller class over it', () => {
    withTooltips(
      <>
        <IconButton label="bar" className="size-8 shrink-0" />
        <IconButton label="bare" bare className="rounded p-0.5" />
      </>,
    )
    const bar = screen.getByRole('button', { name: 'bar' }).className.split(' ')
    expect(bar).toEqual(expect.arrayContaining(['flex', 'cursor-pointer', 'hover:bg-accent', 'size-8', 'shrink-0']))
    expect(bar).not.toContain('size-7')
    expect(screen.getByRole('button', { name: 'bare' }).className).toBe('rounded p-0.5')
  })

  it('a menu trigger can wrap it and opens its menu from it', async () => {
    withTooltips(
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <IconButton label="More" />
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem>One</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    )
    const button = screen.getByRole('button', { name: 'More' })
    expect(button.getAttribute('aria-haspopup')).toBe('menu')
    await userEvent.click(button)
    expect(await screen.findByRole('menuitem', { name: 'One' })).toBeTruthy()
  })
})
