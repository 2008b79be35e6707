import { ChevronDown } from 'lucide-react';
import { useRef, useState, type ReactNode, type RefObject } from 'react';
import { useDismiss } from './AnchoredPopover';

export interface DropdownOption<V> {
  v: V;
  label: string;
}

export interface DropdownProps<V> {
  value: V;
  options: ReadonlyArray<DropdownOption<V>>;
  onPick: (v: V) => void;
  align?: 'right' | 'left';
}

export function Dropdown<V>({ value, options, onPick, align = 'right' }: DropdownProps<V>) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const current = options.find((o) => o.v === value);

  return (
    <div ref={root} className="relative inline-block">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="t-fast flex h-8 w-full items-center gap-1.5 rounded-md border border-line-control bg-bg px-2.5 text-[13px] text-ink hover:bg-raised"
      >
        <span className="truncate">{current ? current.label : String(value)}</span>
        <ChevronDown aria-hidden="true" size={14} className={'t-fast text-faint' + (open ? ' rotate-180' : '')} />
      </button>
      {open && (
        <Menu root={root} onClose={() => setOpen(false)}>
          <ul
            role="listbox"
            className={
              'absolute top-[30px] z-50 min-w-full overflow-hidden rounded-lg border border-line bg-bg py-1 shadow-float ' +
              (align === 'left' ? 'left-0' : 'right-0')
            }
          >
            {options.map((option, i) => {
              const selected = option.v === value;
              return (
                <li key={i} role="option" aria-selected={selected}>
                  <button
                    type="button"
                    data-autofocus={selected ? '' : undefined}
                    onClick={() => {
                      onPick(option.v);
                      setOpen(false);
                    }}
                    className={
                      't-fast block w-full whitespace-nowrap px-3 py-1.5 text-left text-[13px] hover:bg-raised ' +
                      (selected ? 'bg-accent-ghost font-medium text-accent-deep' : 'text-ink')
                    }
                  >
                    {option.label}
                  </button>
                </li>
              );
            })}
          </ul>
        </Menu>
      )}
    </div>
  );
}

/** The open list: a press outside the dropdown or Escape closes it; it takes the focus to the current option. */
function Menu({ root, onClose, children }: { root: RefObject<HTMLDivElement | null>; onClose: () => void; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useDismiss((target) => !!root.current?.contains(target), onClose, undefined, { root: box });
  return (
    <div ref={box} tabIndex={-1} className="outline-none">
      {children}
    </div>
  );
}
