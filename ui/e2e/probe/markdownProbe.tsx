// A note with every block kind of the light markdown, drawn by the page's own MarkdownView in
// its own corner of a running page.
import { createRoot } from 'react-dom/client';
import { MarkdownView } from '../../src/notes/MarkdownView';

export const NOTE = [
  '# 周会',
  '## 议程',
  '### 备忘',
  '> 先对齐目标',
  '1. 回顾 **上周** 进度',
  '2. 看 [文档](https://docs.example.com/plans/q1.pdf)',
  '- 带上 `报表` 和 ~~旧版~~ *新版*',
  '- [附件:报价单.pdf](attach:a1)',
  '| 项目 | 负责 |',
  '|---|---|',
  '| 官网 | ab |',
  '```',
  'npm run build',
  '```',
  '<b>不是粗体</b>',
].join('\n');

const host = document.createElement('div');
host.id = 'markdown-probe';
host.style.cssText = 'position:fixed;left:80px;top:40px;width:420px;z-index:90;background:var(--color-bg);padding:12px';
document.body.appendChild(host);
createRoot(host).render(<MarkdownView text={NOTE} />);
