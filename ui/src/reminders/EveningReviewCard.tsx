// The evening review as a chat card: a ring of today's finished to-dos, the open ones with the offer
// to postpone them to tomorrow, and a question about the to-do that keeps being pushed back.
import { Pill } from '../kit';

export interface ReviewDone {
  id: string;
  title: string;
  at: string;
}

export interface ReviewUndone {
  id: string;
  title: string;
  due?: string;
  postponedTimes: number;
}

export interface ReviewStale {
  id: string;
  title: string;
  times: number;
}

export interface EveningReviewCardProps {
  time?: string;
  done: readonly ReviewDone[];
  undone: readonly ReviewUndone[];
  postponed: boolean;
  onPostpone: () => void;
  stale?: ReviewStale;
  onKeep: (id: string) => void;
  onDrop: (id: string) => void;
  onReschedule: (id: string) => void;
}

const PUSHED_OFTEN = 3;
const RING_RADIUS = 22;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

export function reviewSubline(done: number, undone: number): string {
  if (done + undone === 0) return '今天没有待办';
  if (undone === 0) return '全都做完了';
  return `还有 ${undone} 条没做完`;
}

export const postponeLabel = (undone: number): string => (undone === 1 ? '顺延到明天' : `${undone} 条都顺延到明天`);

export const staleQuestion = (stale: ReviewStale): string =>
  `「${stale.title}」你推了 ${stale.times} 次了。是还想做,还是其实已经不打算做了?`;

const SMALL_BUTTON = 't-fast h-7 rounded-md px-2.5 text-[12px]';

export function EveningReviewCard(props: EveningReviewCardProps) {
  const { time = '22:30', done, undone, postponed, onPostpone, stale, onKeep, onDrop, onReschedule } = props;
  const total = done.length + undone.length;
  const share = total === 0 ? 0 : done.length / total;
  return (
    <div data-testid="evening-review-card" className="w-[340px] rounded-xl border border-line bg-bg p-3.5 text-[13px] text-ink card-shadow">
      <div className="flex items-center justify-between text-[12px]">
        <span className="font-medium text-accent-deep">晚间回顾</span>
        <span className="text-faint">{time}</span>
      </div>

      <div className="mt-2 flex items-center gap-3">
        <div className="relative h-[58px] w-[58px] shrink-0">
          <svg width="58" height="58" viewBox="0 0 58 58" aria-hidden="true">
            <circle cx="29" cy="29" r={RING_RADIUS} fill="none" strokeWidth="4" className="stroke-raised" />
            <circle
              data-testid="review-arc"
              cx="29"
              cy="29"
              r={RING_RADIUS}
              fill="none"
              strokeWidth="4"
              strokeLinecap="round"
              transform="rotate(-90 29 29)"
              strokeDasharray={RING_LENGTH}
              strokeDashoffset={RING_LENGTH * (1 - share)}
              className="stroke-accent"
              style={{ transition: 'stroke-dashoffset 0.4s ease' }}
            />
          </svg>
          <span data-testid="review-ring-text" className="absolute inset-0 flex items-center justify-center text-[13px] font-medium tabular-nums">
            {done.length}/{total}
          </span>
        </div>
        <div>
          <p className="font-medium">今天完成了 {done.length} 件</p>
          <p data-testid="review-subline" className="mt-0.5 text-[12px] text-sub">
            {reviewSubline(done.length, undone.length)}
          </p>
        </div>
      </div>

      {undone.length > 0 && (
        <div className="mt-3">
          <p className="text-[12px] text-faint">还没做完 {undone.length}</p>
          <ul className="mt-1 space-y-1">
            {undone.map((t) => (
              <li key={t.id} data-undone={t.id} className="flex items-center gap-2">
                <span className="min-w-0 truncate">{t.title}</span>
                {t.postponedTimes >= PUSHED_OFTEN && <Pill tone="warn">顺延过 {t.postponedTimes} 次</Pill>}
                {t.due && <span className="ml-auto shrink-0 text-[12px] tabular-nums text-faint">{t.due}</span>}
              </li>
            ))}
          </ul>
          <div className="mt-2">
            {postponed ? (
              <Pill tone="success">已顺延到明天</Pill>
            ) : (
              <button type="button" onClick={() => onPostpone()} className={SMALL_BUTTON + ' bg-accent text-on-accent hover:bg-accent-hover'}>
                {postponeLabel(undone.length)}
              </button>
            )}
          </div>
        </div>
      )}

      {done.length > 0 && (
        <div className="mt-3">
          <p className="text-[12px] text-faint">做完的 {done.length}</p>
          <ul className="mt-1 space-y-1">
            {done.map((t) => (
              <li key={t.id} data-done={t.id} className="flex items-center gap-2 text-sub">
                <span className="min-w-0 truncate line-through">{t.title}</span>
                <span className="ml-auto shrink-0 text-[12px] tabular-nums text-faint">{t.at}</span>
              </li>
            ))}
          </ul>
        </div>
      )}

      {stale && (
        <div data-testid="review-stale" className="mt-3 rounded-lg bg-warn-soft p-2.5">
          <p className="leading-5 text-warn-ink">{staleQuestion(stale)}</p>
          <div className="mt-2 flex gap-1.5">
            <button type="button" onClick={() => onKeep(stale.id)} className={SMALL_BUTTON + ' bg-bg text-ink hover:bg-raised'}>
              还要做
            </button>
            <button type="button" onClick={() => onReschedule(stale.id)} className={SMALL_BUTTON + ' bg-bg text-ink hover:bg-raised'}>
              改个时间
            </button>
            <button type="button" onClick={() => onDrop(stale.id)} className={SMALL_BUTTON + ' bg-bg text-danger hover:bg-danger-soft'}>
              删了吧
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
