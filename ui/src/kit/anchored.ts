// Where a popover goes next to its anchor: below it, kept 8 px inside the viewport, flipped
// above the anchor when it would not fit below.

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

export function placePopover(anchor: AnchorRect, popover: Size, viewport: Size): { left: number; top: number } {
  const left = Math.max(8, Math.min(anchor.left, viewport.width - popover.width - 8));
  const top =
    anchor.bottom + popover.height + 8 > viewport.height
      ? Math.max(8, anchor.top - popover.height - 6)
      : anchor.bottom + 6;
  return { left, top };
}
