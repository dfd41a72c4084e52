export { mergeClassNames } from './mergeClassNames'
export { Button, buttonVariants, type ButtonProps } from './button'
export { Badge, badgeVariants, type BadgeProps } from './badge'
export { Input, Textarea, Label, labelVariants, Switch } from './formControls'
export {
  Dialog,
  DialogTrigger,
  DialogPortal,
  DialogClose,
  DialogOverlay,
  DialogContent,
  DialogHeader,
  DialogFooter,
  DialogTitle,
  DialogDescription,
} from './dialog'
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuGroup,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  ContextMenu,
  ContextMenuTrigger,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
} from './menus'
export {
  Select,
  SelectGroup,
  SelectValue,
  SelectTrigger,
  SelectContent,
  SelectItem,
  SelectScrollUpButton,
  SelectScrollDownButton,
  noneSelectValue,
  fromSelectValue,
  ChoiceSelect,
  type ChoiceSelectProps,
  type SelectChoice,
} from './select'
export {
  Popover,
  PopoverTrigger,
  PopoverAnchor,
  PopoverContent,
  TooltipProvider,
  TOOLTIP_DELAY_MS,
  Tooltip,
  TooltipTrigger,
  TooltipContent,
  ScrollArea,
  ScrollAreaScrollbar,
} from './overlays'
export { agentStatusDotClass, agentStatusLabelKey } from './agentStatusIndicator'
export { useElementWidth } from './useElementWidth'
export { AgentBadge } from './AgentBadge'
export { IconButton, type IconButtonProps } from './iconButton'
export { TabCloseButton } from './tabCloseButton'
export { ProgressBar } from './progressBar'
export { ConfirmDialog, type ConfirmDialogProps } from './confirmDialog'
