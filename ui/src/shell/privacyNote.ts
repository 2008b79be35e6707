export const PRIVACY_STORAGE_NOTE = '⚠ 隐私模式管的是对话,不管存储:这一轮建的日程、待办、记忆,仍会照常同步到云端。';
