import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { TextRepo } from './testKit';
import { createWeatherClient, weatherLineOf } from './weather';

// A weather service on 127.0.0.1: places by name, forecasts by latitude, each with an optional delay.
interface Place {
  latitude: unknown;
  longitude: unknown;
  delayMs?: number;
  daily?: unknown;
  raw?: string;
}
const places = new Map<string, Place>();
const requests: URL[] = [];
let server: Server;
let base = '';

const reply = (res: import('node:http').ServerResponse, body: string, delayMs = 0) =>
  setTimeout(() => {
    if (res.destroyed) return;
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(body);
  }, delayMs);

beforeAll(async () => {
  server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    requests.push(url);
    if (url.pathname === '/v1/search') {
      const place = places.get(url.searchParams.get('name') ?? '');
      const results = place ? [{ latitude: place.latitude, longitude: place.longitude }] : [];
      return reply(res, JSON.stringify({ results }), place?.delayMs);
    }
    const place = [...places.values()].find((p) => String(p.latitude) === url.searchParams.get('latitude'));
    reply(res, place?.raw ?? JSON.stringify({ daily: place?.daily ?? {} }), place?.delayMs);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

const daily = (code: number, min: number, max: number, chance?: number) => ({
  weather_code: [code],
  temperature_2m_min: [min],
  temperature_2m_max: [max],
  ...(chance === undefined ? {} : { precipitation_probability_max: [chance] }),
});

let now = new Date('2026-12-17T07:00:00+08:00').getTime();
let city = '上海';
let repo: TextRepo;
const client = (bases = { searchBase: base, forecastBase: base }) =>
  createWeatherClient({ ...bases, repo: async () => repo, careCity: () => city, now: () => now });

beforeEach(() => {
  places.clear();
  requests.length = 0;
  now = new Date('2026-12-17T07:00:00+08:00').getTime();
  city = '上海';
  repo = new TextRepo();
  places.set('上海', { latitude: 31.2, longitude: 121.5, daily: daily(61, 2.6, 8.4, 50) });
});

describe('weatherLineOf', () => {
  it.each([
    [daily(0, 3, 9), '上海今天晴 3–9°C'],
    [daily(2, 3, 9), '上海今天多云 3–9°C'],
    [daily(48, 3, 9), '上海今天有雾 3–9°C'],
    [daily(57, 3, 9), '上海今天毛毛雨 3–9°C'],
    [daily(82, 3, 9), '上海今天阵雨 3–9°C'],
    [daily(86, -4.5, -0.4), '上海今天有雪 -4–0°C'],
    [daily(99, 3, 9), '上海今天雷雨 3–9°C'],
    [daily(7, 3, 9), '上海今天天气 3–9°C'],
    [daily(63, 3, 9, 50), '上海今天有雨 3–9°C,出门记得带伞'],
    [daily(63, 3, 9, 49), '上海今天有雨 3–9°C'],
    [{ weather_code: [0], temperature_2m_min: [3] }, undefined],
    [{ ...daily(0, 3, 9), temperature_2m_max: ['NaN'] }, undefined],
    [{ ...daily(0, 3, 9), precipitation_probability_max: ['很大'] }, undefined],
    [null, undefined],
  ])('%j gives %s', (reply, line) => {
    expect(weatherLineOf('上海', reply)).toBe(line);
  });
});

describe('fetchWeatherLine against the service', () => {
  it('asks once an hour per city and keeps the line in memory and in kv', async () => {
    const c = client();
    expect(await c.fetchWeatherLine(' 上海 ')).toBe('上海今天有雨 3–8°C,出门记得带伞');
    expect(await c.fetchWeatherLine('上海')).toBe('上海今天有雨 3–8°C,出门记得带伞');
    expect(requests.map((u) => u.pathname)).toEqual(['/v1/search', '/v1/forecast']);
    expect(Object.fromEntries(requests[0].searchParams)).toEqual({ name: '上海', count: '1', language: 'zh' });
    expect(Object.fromEntries(requests[1].searchParams)).toMatchObject({ latitude: '31.2', longitude: '121.5', timezone: 'auto', forecast_days: '1' });
    await new Promise((r) => setTimeout(r, 0));
    expect(repo.value('weather')).toEqual({ line: '上海今天有雨 3–8°C,出门记得带伞', at: now, city: '上海' });
    expect(c.cachedWeatherLine()).toBe('上海今天有雨 3–8°C,出门记得带伞');

    // After a restart the kv copy younger than an hour is used without a request.
    now += 30 * 60_000;
    const restarted = client();
    expect(restarted.cachedWeatherLine()).toBe('');
    expect(await restarted.fetchWeatherLine('上海')).toBe('上海今天有雨 3–8°C,出门记得带伞');
    expect(requests).toHaveLength(2);
    now += 31 * 60_000;
    await restarted.fetchWeatherLine('上海');
    expect(requests).toHaveLength(4);
  });

  it.each([
    ['no place found', () => places.delete('上海')],
    ['a malformed reply', () => places.set('上海', { latitude: 31.2, longitude: 121.5, raw: '{"daily": [' })],
    ['a latitude out of range', () => places.set('上海', { latitude: 131.2, longitude: 121.5, daily: daily(0, 1, 2) })],
    ['no temperatures', () => places.set('上海', { latitude: 31.2, longitude: 121.5, daily: { weather_code: [0] } })],
  ])('%s gives no line and keeps the cache', async (_name, arrange) => {
    arrange();
    const c = client();
    expect(await c.fetchWeatherLine('上海')).toBe('');
    expect(c.cachedWeatherLine()).toBe('');
    expect(repo.value('weather')).toBeUndefined();
  });

  it('passes the city only as a query value', async () => {
    city = '北京&count=9#x';
    places.set(city, { latitude: 39.9, longitude: 116.4, daily: daily(0, -5, 3) });
    expect(await client().fetchWeatherLine(city)).toBe('北京&count=9#x今天晴 -5–3°C');
    expect(requests[0].searchParams.getAll('count')).toEqual(['1']);
    expect(requests[0].searchParams.get('name')).toBe(city);
  });

  it('gives up after five seconds for both requests together', async () => {
    // Each answer takes four seconds: both together run past the five, and a client that only
    // stopped waiting once the second answer came would take eight.
    places.set('上海', { latitude: 31.2, longitude: 121.5, daily: daily(0, 1, 2), delayMs: 4000 });
    const started = Date.now();
    expect(await client().fetchWeatherLine('上海')).toBe('');
    expect(Date.now() - started).toBeLessThan(7500);
    expect(requests).toHaveLength(2);
  }, 20_000);

  it('keeps no line for a city the user has already typed past', async () => {
    places.set('北京', { latitude: 39.9, longitude: 116.4, daily: daily(0, -5, 3), delayMs: 300 });
    city = '北京';
    const c = client();
    const slow = c.fetchWeatherLine('北京');
    city = '上海';
    expect(await c.fetchWeatherLine('上海')).toBe('上海今天有雨 3–8°C,出门记得带伞');
    expect(await slow).toBe('');
    expect(c.cachedWeatherLine()).toBe('上海今天有雨 3–8°C,出门记得带伞');
    city = '北京';
    expect(c.cachedWeatherLine()).toBe('');
  });

  it('does not give yesterday evening\'s line as today\'s', async () => {
    now = new Date('2026-12-16T21:00:00+08:00').getTime();
    const c = client();
    await c.fetchWeatherLine('上海');
    now = new Date('2026-12-17T07:20:00+08:00').getTime();
    expect(c.cachedWeatherLine()).toBe('');
    places.set('上海', { latitude: 31.2, longitude: 121.5, daily: daily(0, 1, 6) });
    expect(await client().fetchWeatherLine('上海')).toBe('上海今天晴 1–6°C');
    expect(requests).toHaveLength(4);
  });

  it('an empty city or an unset service address gives no line and asks nothing', async () => {
    const c = client();
    await c.fetchWeatherLine('上海');
    expect(await c.fetchWeatherLine('  ')).toBe('');
    expect(c.cachedWeatherLine()).toBe('');
    expect(await client({ searchBase: '', forecastBase: base }).fetchWeatherLine('上海')).toBe('');
    expect(requests).toHaveLength(2);
  });
});
