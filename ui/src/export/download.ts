// Offering a file to the user. Inside the shell the bytes go to the host, which writes them as a
// new file in the download folder and answers its path (the web view has no blob downloads); a
// plain browser downloads through a temporary object address.
import { getInternals } from '../platform/internals';

const RELEASE_AFTER_MS = 4000;

function toBytes(content: Uint8Array | string): Uint8Array {
  return typeof content === 'string' ? new TextEncoder().encode(content) : content;
}

/** Resolves with the saved file's path inside the shell, null in a plain browser. */
export async function downloadBlob(
  name: string,
  content: Uint8Array | string,
  type = 'application/octet-stream',
): Promise<string | null> {
  const internals = getInternals();
  if (internals) {
    const path = await internals.invoke('plugin:download|save', toBytes(content), {
      headers: { 'x-name': encodeURIComponent(name) },
    });
    return String(path);
  }
  const blob = new Blob([toBytes(content) as BlobPart], { type });
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), RELEASE_AFTER_MS);
  return null;
}

/** Opens the folder that holds a file the shell saved. */
export async function revealInFolder(path: string): Promise<void> {
  await getInternals()?.invoke('plugin:opener|reveal_item_in_dir', { path });
}
