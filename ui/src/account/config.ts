// Build-time address of the cloud account and sync service. Empty (the default) switches login and
// sync off: nothing is requested and nobody is ever logged in.
export const CLOUD_BASE_URL: string = (import.meta.env.VITE_NOLT_CLOUD_BASE_URL ?? '').trim();
