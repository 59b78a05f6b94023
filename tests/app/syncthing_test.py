#!/usr/bin/env python3
"""Two Syncthing instances on this machine, a studio and a device, keep a device's content in step.

The studio's folder (the UserData link and its versions) is shared send-only, the device's
receive-only, over loopback only: global and local discovery, relays, NAT traversal, usage
reporting and upgrades are off, every port is picked free at run time, and each instance has a
home of its own in a temporary folder. The program runs headless on the device's folder. Each
change is made on the studio with vamora-content (a new version, the link switched last); the
device receives it file by file, the link first (Syncthing makes folders and links before files),
and the program must show it once every file matches the manifest: its first frame after the switch
equals a fresh start's on the version, and no frame it ever presents is of a mix of versions.
Prints the time from each publish to the new title screen.

Usage: syncthing_test.py PROGRAM TOOL SAMPLE WORKDIR. Exit 77 (skipped) says what is missing."""
import hashlib
import json
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET
import zlib

BOUND_S = 120  # for the first sync and for each change to be shown
FOLDER_ID = 'vamora'
MANIFEST = '.vamora-manifest'

program, tool, sample, workdir = sys.argv[1:5]
syncthing = shutil.which('syncthing')
if not syncthing:
    print('skipped: syncthing is not installed (Debian package syncthing; scripts/setup installs it)')
    sys.exit(77)

os.makedirs(workdir, exist_ok=True)
top = tempfile.mkdtemp(prefix='syncthing-', dir=workdir)
processes = []


class Failure(Exception):
    pass


def start(argv, log, env=None, cwd=None):
    out = open(log, 'wb')
    p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd, start_new_session=True)
    out.close()
    processes.append(p)
    return p


def stop(p):
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


def wait_for(what, test, bound=BOUND_S, step=0.02):
    until = time.monotonic() + bound
    while time.monotonic() < until:
        value = test()
        if value:
            return value
        time.sleep(step)
    raise Failure(f'not within {bound} s: {what}')


def free_ports(n):
    # Held open together so that the ones given are distinct; a race with another program for a
    # port after this shows as an instance that cannot listen, in its log.
    sockets = []
    for _ in range(n):
        s = socket.socket()
        s.bind(('127.0.0.1', 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


# ---- the manifest, read as the program reads it ----
def whole(version):
    """None when the version is whole, else why not."""
    try:
        with open(os.path.join(version, MANIFEST), 'rb') as f:
            lines = f.read().decode().split('\n')
    except (FileNotFoundError, NotADirectoryError):
        return 'no manifest'
    if lines[0] != 'vamora-manifest 1':
        return 'an unknown manifest'
    listed = {}
    for line in lines[1:]:
        if line:
            digest, size, name = line.split(' ', 2)
            listed[name] = (int(size), digest)
    try:
        names = {n for n in os.listdir(version)
                 if not n.startswith('.') and os.path.isfile(os.path.join(version, n))}
    except FileNotFoundError:
        return 'gone'
    if names != set(listed):
        return 'files differ from the manifest'
    for name, (size, digest) in listed.items():
        try:
            with open(os.path.join(version, name), 'rb') as f:
                data = f.read()
        except FileNotFoundError:
            return name + ' is missing'
        if len(data) != size or hashlib.sha256(data).hexdigest() != digest:
            return name + ' does not match'
    return None


def shown_version(data):
    """The version the link in data names (versions/NNNNNN), or None."""
    try:
        return os.readlink(os.path.join(data, 'UserData'))
    except OSError:
        return None


# ---- PNG frames, compared pixel by pixel ----
def complete_png(path):
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except FileNotFoundError:
        return None
    return data if data[-12:-4] == b'\0\0\0\0IEND' else None


def pixels(data):
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, _, colour = struct.unpack('>IIBB', chunk[:10])
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += chunk
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row[i] for i in range(stride) if channels == 3 or i % 4 != 3))
        previous = row
    return (width, height, b''.join(rows))


def same_frame(a, b):
    return a == b or pixels(a) == pixels(b)


def frames(folder):
    names = sorted(n for n in os.listdir(folder) if n.startswith('frame-'))
    return [os.path.join(folder, n) for n in names]


# ---- the program ----
def program_env(frame_dir):
    env = dict(os.environ, VAMORA_BACKEND='headless', VAMORA_SOUND='off', VAMORA_FRAME_DIR=frame_dir)
    env.pop('VAMORA_SCREEN', None)
    return env


def program_beside(folder, content):
    """The program in a folder of its own, whose UserData is a link to content: it reads the
    folder beside its executable."""
    os.makedirs(folder)
    shutil.copy2(program, os.path.join(folder, 'vamora'))
    os.symlink(content, os.path.join(folder, 'UserData'))
    return os.path.join(folder, 'vamora')


fresh_count = 0


def fresh_frame(version):
    """The first frame of a fresh start of the program on a copy of the version."""
    global fresh_count
    fresh_count += 1
    here = os.path.join(top, f'fresh-{fresh_count}')
    exe = program_beside(here, version)
    out = os.path.join(here, 'frames')
    os.mkdir(out)
    p = start([exe], os.path.join(here, 'stderr'), env=program_env(out))
    try:
        return wait_for(f'a fresh start on {version} presents a frame',
                        lambda: complete_png(os.path.join(out, 'frame-000001.png')))
    finally:
        stop(p)


# ---- Syncthing ----
class Instance:
    def __init__(self, name, folder_type):
        self.name = name
        self.type = folder_type
        self.home = os.path.join(top, name, 'home')
        self.data = os.path.join(top, name, 'data')
        self.log = os.path.join(top, name, 'syncthing.log')
        self.apikey = secrets.token_hex(16)
        os.makedirs(self.data)
        # A folder's marker; without it Syncthing takes the folder for one not mounted.
        os.mkdir(os.path.join(self.data, '.stfolder'))
        self.env = dict(os.environ, HOME=os.path.join(top, name), STNORESTART='1', STNOUPGRADE='1',
                        STNODEFAULTFOLDER='1')
        subprocess.run([syncthing, 'generate', '--home=' + self.home, '--no-default-folder'], env=self.env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.id = subprocess.run([syncthing, 'serve', '--home=' + self.home, '--device-id'], env=self.env,
                                 check=True, capture_output=True, text=True).stdout.strip()

    def configure(self, listen, gui, peer, peer_listen):
        path = os.path.join(self.home, 'config.xml')
        tree = ET.parse(path)
        root = tree.getroot()
        g = root.find('gui')
        g.set('enabled', 'true')
        g.set('tls', 'false')
        g.find('address').text = f'127.0.0.1:{gui}'
        key = g.find('apikey')
        if key is None:
            key = ET.SubElement(g, 'apikey')
        key.text = self.apikey
        options = root.find('options')
        for e in options.findall('listenAddress'):
            options.remove(e)
        settings = {
            'globalAnnounceEnabled': 'false', 'localAnnounceEnabled': 'false', 'relaysEnabled': 'false',
            'natEnabled': 'false', 'urAccepted': '-1', 'urSeen': '3', 'autoUpgradeIntervalH': '0',
            'startBrowser': 'false', 'crashReportingEnabled': 'false', 'announceLANAddresses': 'false',
            'stunKeepaliveStartS': '0', 'stunKeepaliveMinS': '0', 'setLowPriority': 'false',
        }
        for tag, value in settings.items():
            e = options.find(tag)
            if e is None:
                e = ET.SubElement(options, tag)
            e.text = value
        ET.SubElement(options, 'listenAddress').text = f'tcp://127.0.0.1:{listen}'
        for e in root.findall('folder'):
            root.remove(e)
        for e in root.findall('device'):
            if e.get('id') != self.id:
                root.remove(e)
        d = ET.SubElement(root, 'device', id=peer.id, name=peer.name, compression='metadata',
                          introducer='false', skipIntroductionRemovals='false', introducedBy='')
        ET.SubElement(d, 'address').text = f'tcp://127.0.0.1:{peer_listen}'
        ET.SubElement(d, 'paused').text = 'false'
        ET.SubElement(d, 'autoAcceptFolders').text = 'false'
        f = ET.Element('folder', id=FOLDER_ID, label=FOLDER_ID, path=self.data, type=self.type,
                       rescanIntervalS='3600', fsWatcherEnabled='true', fsWatcherDelayS='1',
                       ignorePerms='false', autoNormalize='true')
        ET.SubElement(f, 'filesystemType').text = 'basic'
        ET.SubElement(f, 'device', id=self.id, introducedBy='')
        ET.SubElement(f, 'device', id=peer.id, introducedBy='')
        ET.SubElement(f, 'minDiskFree', unit='%').text = '1'
        ET.SubElement(f, 'paused').text = 'false'
        root.insert(0, f)
        tree.write(path)
        self.gui = gui

    def start(self):
        self.process = start([syncthing, 'serve', '--home=' + self.home, '--no-browser', '--no-restart',
                              '--no-upgrade', '--logflags=3'], self.log, env=self.env)

    def rest(self, path):
        request = urllib.request.Request(f'http://127.0.0.1:{self.gui}{path}', headers={'X-API-Key': self.apikey})
        try:
            with urllib.request.urlopen(request, timeout=5) as r:
                return json.loads(r.read())
        except Exception as e:  # what it says is only for the failure's report
            return f'({e})'

    def report(self):
        with open(self.log, errors='replace') as f:
            lines = f.read().splitlines()
        print(f'---- {self.name}: the last lines of its log ----')
        print('\n'.join(lines[-25:]))
        for path in ('/rest/system/connections', f'/rest/db/status?folder={FOLDER_ID}',
                     f'/rest/folder/errors?folder={FOLDER_ID}'):
            print(f'{self.name} {path}: {json.dumps(self.rest(path))[:1500]}')


def tool_run(*args):
    r = subprocess.run([tool, *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise Failure(f'vamora-content {" ".join(args)}: {r.stderr.strip()}')


def main():
    studio = Instance('studio', 'sendonly')
    device = Instance('device', 'receiveonly')
    studio_listen, device_listen, studio_gui, device_gui = free_ports(4)
    studio.configure(studio_listen, studio_gui, device, device_listen)
    device.configure(device_listen, device_gui, studio, studio_listen)
    instances = [studio, device]

    # The studio's content: the sample, made versioned; drafts and working names are not sent.
    content = os.path.join(studio.data, 'UserData')
    shutil.copytree(sample, content)
    tool_run('init', content)
    with open(os.path.join(studio.data, '.stignore'), 'w') as f:
        f.write('versions/.draft-*\n.*.vamora-link\n.*.hand-made*\n')

    try:
        for i in instances:
            i.start()
        first = shown_version(studio.data)
        wait_for('the device receives the first version whole',
                 lambda: shown_version(device.data) == first and
                 whole(os.path.join(device.data, first)) is None, step=0.1)
        link = os.path.join(device.data, 'UserData')
        if not os.path.islink(link):
            raise Failure('the device got UserData as something else than a link')
        print(f'first sync: the device has UserData -> {os.readlink(link)} (a symbolic link, as on the studio)')

        watching = os.path.join(top, 'program')
        exe = program_beside(watching, link)
        out = os.path.join(watching, 'frames')
        os.mkdir(out)
        stderr = os.path.join(watching, 'stderr')
        app = start([exe], stderr, env=program_env(out))
        expected = [wait_for('the program presents its first frame',
                             lambda: complete_png(os.path.join(out, 'frame-000001.png')))]
        switches = []  # per change: the index of its first frame

        # The changes, each a new version on the studio: a title photo and its caption together,
        # a caption alone, and an undo (the link alone moves back).
        new_title = os.path.join(top, 'Morgon.jpg')
        shutil.copy2(os.path.join(sample, 'B00002.jpg'), new_title)
        with open(os.path.join(top, 'Morgon.txt'), 'w') as f:
            f.write('God morgon!')
        changes = [
            ('title photo and caption', ['import', '--title', new_title, '--replace', 'title', '--to', content]),
            ('title caption', ['caption', 'title', 'Välkommen', content]),
            ('undo', ['undo', content]),
        ]
        timings = []
        for what, args in changes:
            before = len(frames(out))
            start_ns = time.time_ns()
            tool_run(*args)
            published_ns = time.time_ns()
            version = shown_version(studio.data)
            # Watched closely: whether the device's link names the version before it is whole.
            early = [False]

            def arrived():
                shown = frames(out)
                if len(shown) > before and complete_png(shown[before]):
                    return shown[before]
                if shown_version(device.data) == version and not early[0]:
                    early[0] = whole(os.path.join(device.data, version)) is not None
                return None
            first_new = wait_for(f'the program shows {version} ({what})', arrived, step=0.01)
            shown_ns = os.stat(first_new).st_mtime_ns
            if whole(os.path.join(device.data, version)) is not None:
                raise Failure(f'{version} was shown before the device had every file of it')
            switches.append(before)
            expected.append(fresh_frame(os.path.join(studio.data, version)))
            timings.append((shown_ns - published_ns) / 1e9)
            print(f'{what}: {version} published in {(published_ns - start_ns) / 1e9:.2f} s, shown '
                  f'{timings[-1]:.2f} s after; the device\'s link named it before it was whole: '
                  f'{"yes" if early[0] else "no"}')
            # Every frame so far is the title screen of one version, in the order published.
            time.sleep(0.5)
            shown = frames(out)
            for index, path in enumerate(shown):
                data = complete_png(path)
                if data is None:
                    continue
                round_ = sum(1 for s in switches if index >= s)
                if not same_frame(data, expected[round_]):
                    raise Failure(f'{os.path.basename(path)} is not the title screen a fresh start shows on '
                                  f'the version shown then (a mix, or another screen)')
        with open(stderr, errors='replace') as f:
            said = [l for l in f.read().splitlines() if l.startswith('Vamora: ') and 'content' in l]
        print('the program said:\n  ' + '\n  '.join(said))
        loads = sum(1 for l in said if 'loading content version' in l)
        if loads != len(changes):
            raise Failure(f'{loads} reloads said for {len(changes)} changes')
        print('publish to shown: ' + ', '.join(f'{t:.2f} s' for t in timings))
        stop(app)
    except Failure as e:
        print(f'FAILED: {e} (the instances\' homes and folders are kept in {top})')
        for i in instances:
            i.report()
        path = os.path.join(top, 'program', 'stderr')
        if os.path.exists(path):
            with open(path, errors='replace') as f:
                print('---- the program said ----\n' + '\n'.join(
                    l for l in f.read().splitlines() if l.startswith('Vamora: ')))
        return 1
    finally:
        for p in reversed(processes):
            stop(p)
    shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    finally:
        for p in processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
