import type { HTMLAttributes, KeyboardEvent, MouseEvent } from 'react';

export type CardProps = HTMLAttributes<HTMLDivElement>;

/** A rounded block; with onClick it is a button for assistive technology and Enter presses it. */
export function Card({ children, className = '', onClick, onKeyDown, ...rest }: CardProps) {
  const clickable = onClick !== undefined;
  const handleKey = (event: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(event);
    if (clickable && event.key === 'Enter' && event.target === event.currentTarget) {
      onClick(event as unknown as MouseEvent<HTMLDivElement>);
    }
  };
  return (
    <div
      {...rest}
      role={clickable ? 'button' : rest.role}
      tabIndex={clickable ? 0 : rest.tabIndex}
      onClick={onClick}
      onKeyDown={clickable || onKeyDown ? handleKey : undefined}
      className={'rounded-xl border border-line bg-bg card-shadow ' + className}
    >
      {children}
    </div>
  );
}
