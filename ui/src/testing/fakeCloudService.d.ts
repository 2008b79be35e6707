import type { IncomingHttpHeaders } from 'node:http';

export interface SeenRequest {
  method: string;
  path: string;
  query: string;
  headers: IncomingHttpHeaders;
  body: any;
}

export interface FakeCloudService {
  url: string;
  requests: SeenRequest[];
  faults: { fail500: number; dropAfterPush: number; dropMidPull: number; skewMs: number; chatFail: number };
  methods: unknown;
  chatPieces: (body: any) => string[];
  codeFor(identity: string): string | undefined;
  subFor(identity: string): string | undefined;
  tokensFor(identity: string): { accessToken: string; refreshToken: string };
  expireAccess(token: string): void;
  revokeRefresh(token: string): void;
  /** The next request to `path` gets this answer instead of the service's own. */
  script(path: string, answer: { status: number; body: unknown; raw?: string }): void;
  itemsOf(sub: string): Array<Record<string, any>>;
  close(): Promise<void>;
}

export function jwtFor(sub: string, serial: number): string;
export function startFakeCloudService(options?: {
  port?: number;
  methods?: unknown;
  devCode?: boolean;
  gatewayToken?: string;
  chat?: (body: any) => string[];
}): Promise<FakeCloudService>;
