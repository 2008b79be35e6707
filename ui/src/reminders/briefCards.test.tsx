import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePrefs } from '../prefs';
import { setClock } from '../schedule/clock';
import { useSchedule } from '../schedule/useSchedule';
import { EveningReviewCard, postponeLabel, reviewSubline, staleQuestion } from './EveningReviewCard';
import { MorningBriefCard, morningGreeting, stripBlocks } from './MorningBriefCard';
import { event, todo } from './testKit';

const at = (clock: string, day = '2026-12-17') => new Date(`${day}T${clock}:00+08:00`).toISOString();
const DAY_START = Date.parse(at('00:00'));

beforeEach(() => setClock(new Date('2026-12-17T07:30:00+08:00')));
afterEach(() => {
  cleanup();
  setClock(null);
});

describe('morning brief card texts', () => {
  it.each([
    ['', 0, 0, '早上好,你好。今天 0 件事:'],
    ['小林', 3, 0, '早上好,小林。今天 3 件事:'],
    ['  ', 2, 5, '早上好,你好。今天 2 件事,另有待办 5 条:'],
  ])('nickname %j, %i events, %i open', (nickname, count, open, text) => {
    expect(morningGreeting(nickname, count, open)).toBe(text);
  });
});

describe('the day strip', () => {
  const occ = (id: string, start: string, end?: string, fields = {}) => ({
    event: event(id, id, at(start), { endAt: end && at(end), ...fields }),
    startAt: at(start),
    endAt: end && at(end),
  });
  it.each([
    ['from 5:00 to 7:00 starts at the left edge', occ('a', '05:00', '07:00'), { left: 0, width: (1 / 18) * 100 }],
    ['without an end lasts 45 minutes', occ('b', '12:00'), { left: (6 / 18) * 100, width: (0.75 / 18) * 100 }],
    ['a short one is at least 1.5 % wide', occ('c', '09:00', '09:05'), { left: (3 / 18) * 100, width: 1.5 }],
    ['running past midnight is cut at the right edge', occ('d', '23:00', '23:59'), { left: (17 / 18) * 100, width: (59 / 60 / 18) * 100 }],
  ])('%s', (_name, o, box) => {
    const [block] = stripBlocks([o], DAY_START);
    expect(block.left).toBeCloseTo(box.left, 6);
    expect(block.width).toBeCloseTo(box.width, 6);
  });

  it('leaves out what ends by 6:00 and marks a done occurrence', () => {
    const blocks = stripBlocks([occ('early', '04:00', '06:00'), occ('done', '10:00', '11:00', { doneOn: ['2026-12-17'] })], DAY_START);
    expect(blocks.map((b) => [b.occ.event.id, b.done])).toEqual([['done', true]]);
  });
});

describe('MorningBriefCard', () => {
  it('lists the first four of today with their places, and the counts', () => {
    usePrefs.setState({ nickname: '小林' });
    useSchedule.setState({
      events: [
        event('e1', '晨会', at('09:00'), { endAt: at('09:30'), location: '3 楼' }),
        event('e2', '午饭', at('12:00')),
        event('e3', '评审', at('14:00')),
        event('e4', '健身', at('18:00')),
        event('e5', '读书', at('21:00')),
        event('e6', '后天的事', at('09:00', '2026-12-19')),
      ],
      todos: [todo('t1', '交报告', { dueAt: at('18:00', '2026-12-16') }), todo('t2', '买菜'), todo('t3', '已做', { done: true })],
    });
    const onOpen = vi.fn();
    render(<MorningBriefCard onOpenSchedule={onOpen} />);
    expect(screen.getByText('07:30')).toBeTruthy();
    expect(screen.getByTestId('brief-greeting').textContent).toBe('早上好,小林。今天 5 件事,另有待办 2 条:');
    expect([...screen.getByTestId('brief-list').children].map((li) => li.textContent)).toEqual([
      '09:00晨会3 楼',
      '12:00午饭',
      '14:00评审',
      '18:00健身',
    ]);
    expect(screen.getByTestId('brief-counts').textContent).toBe('1 条逾期·2 条待办');
    expect(screen.getByTestId('strip-now')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '查看日程' }));
    expect(onOpen).toHaveBeenCalledOnce();
  });

  it('says a free day plainly', () => {
    usePrefs.setState({ nickname: '' });
    useSchedule.setState({ events: [], todos: [] });
    render(<MorningBriefCard time="08:00" />);
    expect(screen.getByTestId('brief-greeting').textContent).toBe('早上好,你好。今天 0 件事:');
    expect(screen.getByText('今天没有安排,轻松一点。')).toBeTruthy();
    expect(screen.queryByTestId('day-strip')).toBeNull();
    expect(screen.queryByTestId('brief-counts')).toBeNull();
  });
});

describe('evening review card texts', () => {
  it.each([
    [0, 0, '今天没有待办'],
    [3, 0, '全都做完了'],
    [2, 1, '还有 1 条没做完'],
  ])('%i done, %i undone', (done, undone, text) => {
    expect(reviewSubline(done, undone)).toBe(text);
  });
  it.each([
    [1, '顺延到明天'],
    [3, '3 条都顺延到明天'],
  ])('postpone %i', (n, text) => expect(postponeLabel(n)).toBe(text));
  it('asks about a to-do pushed back often', () => {
    expect(staleQuestion({ id: 'x', title: '整理照片', times: 4 })).toBe('「整理照片」你推了 4 次了。是还想做,还是其实已经不打算做了?');
  });
});

describe('EveningReviewCard', () => {
  const handlers = () => ({ onPostpone: vi.fn(), onKeep: vi.fn(), onDrop: vi.fn(), onReschedule: vi.fn() });
  const done = [
    { id: 'd1', title: '回邮件', at: '10:12' },
    { id: 'd2', title: '写周报', at: '16:40' },
  ];
  const undone = [{ id: 'u1', title: '整理照片', due: '18:00', postponedTimes: 3 }];

  it('shows the ring, both lists and the stale question, each button with its to-do', () => {
    const h = handlers();
    render(<EveningReviewCard done={done} undone={undone} postponed={false} stale={{ id: 'u1', title: '整理照片', times: 3 }} {...h} />);
    expect(screen.getByText('22:30')).toBeTruthy();
    expect(screen.getByTestId('review-ring-text').textContent).toBe('2/3');
    expect(screen.getByText('今天完成了 2 件')).toBeTruthy();
    expect(screen.getByText('还没做完 1')).toBeTruthy();
    expect(screen.getByText('顺延过 3 次')).toBeTruthy();
    expect(screen.getByText('做完的 2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '顺延到明天' }));
    fireEvent.click(screen.getByRole('button', { name: '还要做' }));
    fireEvent.click(screen.getByRole('button', { name: '改个时间' }));
    fireEvent.click(screen.getByRole('button', { name: '删了吧' }));
    expect([h.onPostpone.mock.calls, h.onKeep.mock.calls, h.onReschedule.mock.calls, h.onDrop.mock.calls]).toEqual([[[]], [['u1']], [['u1']], [['u1']]]);
  });

  it('after postponing shows the pill instead of the button; nothing at all gives an empty ring', () => {
    const { rerender } = render(<EveningReviewCard done={[]} undone={[{ ...undone[0], postponedTimes: 2 }]} postponed {...handlers()} />);
    expect(screen.getByText('已顺延到明天')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.queryByText(/顺延过/)).toBeNull();
    rerender(<EveningReviewCard done={[]} undone={[]} postponed={false} {...handlers()} />);
    expect(screen.getByTestId('review-ring-text').textContent).toBe('0/0');
    expect(screen.getByTestId('review-subline').textContent).toBe('今天没有待办');
    const arc = screen.getByTestId('review-arc');
    expect(arc.getAttribute('stroke-dashoffset')).toBe(arc.getAttribute('stroke-dasharray'));
  });
});
