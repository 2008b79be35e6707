// Build-time address of the cloud account and sync service. Empty (the default) switches login and
// sync off: nothing is requested and nobody is ever logged in.
export const CLOUD_BASE_URL: string = (import.meta.env.VITE_NOLT_CLOUD_BASE_URL ?? '').trim();

// Build-time address of the agent service. Set, it turns the agent path of the chat on: turns are
// answered by the assistant through the local model engine. Empty (the default) keeps it off.
export const AGENT_BASE_URL: string = (import.meta.env.VITE_NOLT_AGENT_BASE_URL ?? '').trim();
export const AGENT_ENABLED: boolean = AGENT_BASE_URL !== '';

// Build-time sender address of the login code mails, shown so the user can tell a real mail from a
// forged one. Empty (the default) leaves the sender note out.
export const MAIL_SENDER: string = (import.meta.env.VITE_NOLT_MAIL_SENDER ?? '').trim();
