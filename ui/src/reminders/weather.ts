// The weather line of the morning brief: one place search and one day's forecast from a public
// weather service, cached for an hour in memory and under the kv key "weather". Best effort: any
// failure gives no line. A line is today's only on the day it was fetched and belongs to the city
// it was fetched for.

import { dayKey } from '../schedule/records';
import type { KvRepo } from '../storage/kvRepo';

export interface WeatherCache {
  line: string;
  /** When the line was fetched, ms since the epoch. */
  at: number;
  /** The trimmed city it belongs to. */
  city: string;
}

export const WEATHER_KEY = 'weather';
export const REFETCH_AGE_MS = 60 * 60_000;
export const DISPLAY_AGE_MS = 720 * 60_000;
export const WEATHER_TIMEOUT_MS = 5000;
export const UMBRELLA_FROM_PERCENT = 50;

const WORDS: ReadonlyArray<readonly [readonly number[], string]> = [
  [[0], '晴'],
  [[1, 2], '多云'],
  [[3], '阴'],
  [[45, 48], '有雾'],
  [[51, 53, 55, 56, 57], '毛毛雨'],
  [[61, 63, 65, 66, 67], '有雨'],
  [[80, 81, 82], '阵雨'],
  [[71, 73, 75, 77, 85, 86], '有雪'],
  [[95, 96, 99], '雷雨'],
];

/** The word of a WMO weather code, or undefined for a code without one. */
export function weatherWord(code: unknown): string | undefined {
  if (typeof code !== 'number') return undefined;
  return WORDS.find(([codes]) => codes.includes(code))?.[1];
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const inRange = (v: unknown, limit: number): v is number => isFiniteNumber(v) && Math.abs(v) <= limit;

/** The line of a forecast reply, or undefined when the reply lacks a usable value. */
export function weatherLineOf(city: string, daily: unknown): string | undefined {
  if (typeof daily !== 'object' || daily === null) return undefined;
  const first = (field: string): unknown => {
    const list = (daily as Record<string, unknown>)[field];
    return Array.isArray(list) ? list[0] : undefined;
  };
  const max = first('temperature_2m_max');
  const min = first('temperature_2m_min');
  const rawChance = first('precipitation_probability_max');
  const chance = rawChance === undefined || rawChance === null ? 0 : rawChance;
  if (!isFiniteNumber(max) || !isFiniteNumber(min) || !isFiniteNumber(chance)) return undefined;
  const word = weatherWord(first('weather_code')) ?? '天气';
  const umbrella = chance >= UMBRELLA_FROM_PERCENT ? ',出门记得带伞' : '';
  return `${city}今天${word} ${Math.round(min)}–${Math.round(max)}°C${umbrella}`;
}

export interface WeatherClientOptions {
  /** Base addresses of the place search and of the forecast; either empty turns the line off. */
  searchBase: string;
  forecastBase: string;
  repo: () => Promise<KvRepo>;
  /** The care settings' city: a result for any other city is dropped. */
  careCity: () => string;
  now?: () => number;
  fetch?: typeof fetch;
}

export interface WeatherClient {
  fetchWeatherLine(city: string): Promise<string>;
  cachedWeatherLine(): string;
}

function isCache(value: unknown): value is WeatherCache {
  const v = value as WeatherCache | null;
  return typeof v === 'object' && v !== null && typeof v.line === 'string' && isFiniteNumber(v.at) && typeof v.city === 'string';
}

const endpoint = (base: string, path: string, query: Record<string, string | number>): string => {
  const params = new URLSearchParams(Object.entries(query).map(([k, v]) => [k, String(v)]));
  return `${base.replace(/\/+$/, '')}${path}?${params.toString()}`;
};

export function createWeatherClient(options: WeatherClientOptions): WeatherClient {
  const now = options.now ?? (() => Date.now());
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const enabled = options.searchBase.trim() !== '' && options.forecastBase.trim() !== '';
  let memory: WeatherCache | null = null;

  const currentCity = () => options.careCity().trim();
  /** Fresh enough to reuse without a request: same city, same day, younger than an hour. */
  const fresh = (cache: WeatherCache | null, city: string, t: number): cache is WeatherCache =>
    cache !== null && cache.city === city && t - cache.at < REFETCH_AGE_MS && dayKey(cache.at) === dayKey(t);

  async function readStored(): Promise<WeatherCache | null> {
    try {
      const stored = await (await options.repo()).get(WEATHER_KEY);
      return isCache(stored) ? stored : null;
    } catch {
      return null;
    }
  }

  async function request(city: string): Promise<string | undefined> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), WEATHER_TIMEOUT_MS);
    try {
      const getJson = async (url: string): Promise<unknown> => {
        const reply = await doFetch(url, { signal: abort.signal });
        if (!reply.ok) throw new Error(`天气服务答 ${reply.status}`);
        return reply.json();
      };
      const search = (await getJson(endpoint(options.searchBase, '/v1/search', { name: city, count: 1, language: 'zh' }))) as {
        results?: Array<{ latitude?: unknown; longitude?: unknown }>;
      } | null;
      const place = Array.isArray(search?.results) ? search.results[0] : undefined;
      if (!place || !inRange(place.latitude, 90) || !inRange(place.longitude, 180)) return undefined;
      const forecast = (await getJson(
        endpoint(options.forecastBase, '/v1/forecast', {
          latitude: place.latitude,
          longitude: place.longitude,
          daily: 'weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max',
          timezone: 'auto',
          forecast_days: 1,
        }),
      )) as { daily?: unknown } | null;
      return weatherLineOf(city, forecast?.daily);
    } finally {
      clearTimeout(timer);
    }
  }

  return {
    async fetchWeatherLine(rawCity) {
      const city = rawCity.trim();
      if (city === '') {
        memory = null;
        return '';
      }
      if (!enabled) return '';
      if (fresh(memory, city, now())) return memory.line;
      const stored = await readStored();
      if (fresh(stored, city, now())) {
        if (currentCity() !== city) return '';
        memory = stored;
        return stored.line;
      }
      let line: string | undefined;
      try {
        line = await request(city);
      } catch {
        return '';
      }
      // The user may have typed another city meanwhile: a line for the old one is not kept.
      if (line === undefined || currentCity() !== city) return '';
      const cache = { line, at: now(), city };
      memory = cache;
      void options
        .repo()
        .then((repo) => repo.set(WEATHER_KEY, cache))
        .catch((error: unknown) => console.warn('[weather] 天气缓存没写进去', error));
      return line;
    },

    cachedWeatherLine() {
      const t = now();
      if (!memory || memory.city !== currentCity()) return '';
      if (t - memory.at >= DISPLAY_AGE_MS || dayKey(memory.at) !== dayKey(t)) return '';
      return memory.line;
    },
  };
}

/** Build-time base addresses of the weather service; empty keeps the weather line off. */
export const WEATHER_SEARCH_BASE: string = (import.meta.env.VITE_NOLT_WEATHER_SEARCH_URL ?? '').trim();
export const WEATHER_FORECAST_BASE: string = (import.meta.env.VITE_NOLT_WEATHER_FORECAST_URL ?? '').trim();
