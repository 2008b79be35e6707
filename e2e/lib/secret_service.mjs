// A stand-in desktop keyring: a small Secret Service on the test's session bus that keeps what
// the app stores (plain sessions only, one unlocked collection) and outlives the app, so a test can end
// the app and see which secrets a new start finds. Each change is also written to a JSON file
// ({key: value} by the item's "key" attribute), which the test reads.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './webdriver.mjs';

const SERVICE = String.raw`
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
SVC, COL, ITEM, PROPS = ('org.freedesktop.Secret.Service', 'org.freedesktop.Secret.Collection',
                         'org.freedesktop.Secret.Item', 'org.freedesktop.DBus.Properties')
COLLECTION = '/org/freedesktop/secrets/collection/login'
state_file = sys.argv[1]
items = {}  # path -> Item
serial = [0]

def save():
    with open(state_file, 'w') as f:
        json.dump({i.attrs.get('key', p): i.value.decode() for p, i in items.items()}, f)

def matching(attrs):
    return [p for p, i in items.items() if all(i.attrs.get(k) == v for k, v in attrs.items())]

def secret(item, session):
    return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b''), dbus.ByteArray(item.value), 'text/plain'),
                       signature='oayays')

class Props(dbus.service.Object):
    def props(self):
        return {}
    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.props()[name]
    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.props()
    @dbus.service.method(PROPS, in_signature='ssv')
    def Set(self, interface, name, value):
        pass

class Item(Props):
    def __init__(self, path, attrs, value, label):
        super().__init__(bus, path)
        self.path, self.attrs, self.value, self.label = path, attrs, value, label
    def props(self):
        return {'Locked': False, 'Label': self.label, 'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0),
                'Attributes': dbus.Dictionary(self.attrs, signature='ss')}
    @dbus.service.method(ITEM, out_signature='o')
    def Delete(self):
        items.pop(self.path, None)
        self.remove_from_connection()
        save()
        return dbus.ObjectPath('/')
    @dbus.service.method(ITEM, in_signature='o', out_signature='(oayays)')
    def GetSecret(self, session):
        return secret(self, session)
    @dbus.service.method(ITEM, in_signature='(oayays)')
    def SetSecret(self, value):
        self.value = bytes(value[2])
        save()

class Collection(Props):
    def props(self):
        return {'Items': dbus.Array(list(items), signature='o'), 'Label': 'login', 'Locked': False,
                'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}
    @dbus.service.method(COL, in_signature='a{sv}(oayays)b', out_signature='oo')
    def CreateItem(self, properties, value, replace):
        attrs = {str(k): str(v) for k, v in properties.get('org.freedesktop.Secret.Item.Attributes', {}).items()}
        label = str(properties.get('org.freedesktop.Secret.Item.Label', ''))
        found = [p for p in matching(attrs) if items[p].attrs == attrs] if replace else []
        if found:
            items[found[0]].value = bytes(value[2])
            path = found[0]
        else:
            serial[0] += 1
            path = COLLECTION + '/' + str(serial[0])
            items[path] = Item(path, attrs, bytes(value[2]), label)
        save()
        return dbus.ObjectPath(path), dbus.ObjectPath('/')
    @dbus.service.method(COL, in_signature='a{ss}', out_signature='ao')
    def SearchItems(self, attrs):
        return dbus.Array(matching(attrs), signature='o')

class Service(Props):
    def props(self):
        return {'Collections': dbus.Array([COLLECTION], signature='o')}
    @dbus.service.method(SVC, in_signature='sv', out_signature='vo')
    def OpenSession(self, algorithm, value):
        if algorithm != 'plain':
            raise dbus.exceptions.DBusException('only plain', name='org.freedesktop.DBus.Error.NotSupported')
        return dbus.String('', variant_level=1), dbus.ObjectPath('/org/freedesktop/secrets/session/1')
    @dbus.service.method(SVC, in_signature='a{ss}', out_signature='aoao')
    def SearchItems(self, attrs):
        return dbus.Array(matching(attrs), signature='o'), dbus.Array([], signature='o')
    @dbus.service.method(SVC, in_signature='ao', out_signature='aoo')
    def Unlock(self, objects):
        return dbus.Array(objects, signature='o'), dbus.ObjectPath('/')
    @dbus.service.method(SVC, in_signature='ao', out_signature='aoo')
    def Lock(self, objects):
        return dbus.Array([], signature='o'), dbus.ObjectPath('/')
    @dbus.service.method(SVC, in_signature='aoo', out_signature='a{o(oayays)}')
    def GetSecrets(self, paths, session):
        return dbus.Dictionary({p: secret(items[p], session) for p in paths if p in items}, signature='o(oayays)')
    @dbus.service.method(SVC, in_signature='s', out_signature='o')
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION)

Service(bus, '/org/freedesktop/secrets')
Collection(bus, COLLECTION)
Collection(bus, '/org/freedesktop/secrets/aliases/default')
name = dbus.service.BusName('org.freedesktop.secrets', bus)
save()
print('ready', flush=True)
GLib.MainLoop().run()
`;

/** Starts the keyring on the session bus the test runs in; `secrets()` gives what it holds now. */
export async function startSecretService() {
  const dir = mkdtempSync(join(tmpdir(), 'nolt-keyring-'));
  const stateFile = join(dir, 'secrets.json');
  const child = spawn('/usr/bin/python3', ['-c', SERVICE, stateFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('ready'), { what: 'the stand-in keyring' });
  return {
    secrets: () => (existsSync(stateFile) ? JSON.parse(readFileSync(stateFile, 'utf8')) : {}),
    stop: () => {
      child.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
