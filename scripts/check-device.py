#!/usr/bin/env python3
"""Boots the device image made by scripts/check-device under QEMU with one output size and drives
it through QEMU's monitor (QMP screen dumps, absolute taps on the virtio tablet, `sendkey` with a
hold time) and a root shell on the first serial port, on QEMU's user-mode network with the studio's
port 8443 forwarded to this machine. Checks:
  - with no phone paired, the first screen is the setup screen: its QR code (read from the screen
    dump with zbarimg) is https://NAME.local:8443/pair# and the secret of the offer it wrote, NAME
    the device's name, which the device resolves by mDNS; the studio answers on the forwarded port
    with the certificate whose fingerprint the device wrote (a studio that still wants a password
    before it starts is noted, not checked); a tap on
    "Starta utan telefon" brings the title screen;
  - the first screen that is not black is the title screen, whole: the program's own headless
    frame shown at the largest scale that fits the output, centred, in plain margins;
  - a tap on the title photo shows an activity screen whole (photo, caption, bar), a tap on the
    bar the title again;
  - after a SIGSEGV of the program the title screen comes back;
  - a 6 s hold of Enter closes it and the unit stays stopped; `systemctl start` brings it back;
  - the start summary is in the journal under the unit's tag (`journalctl -t vamora-kiosk`).
Prints the times (power-on to title, restart after the crash, the unit's start to the title on
screen beside the program's headless first frame in the same machine). Screens and logs are left
in --out."""
import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import zlib

DEVICE_W, DEVICE_H = 480, 640
# Device rows: the title photo from 135, the activity photo above the caption, the caption's text
# cell above its base line at 400, the bar from 420 to the bottom.
TITLE_TAP = (240, 250)
BAR_TAP = (240, 540)
# The setup screen's button, "Starta utan telefon", across the bottom.
SETUP_BUTTON_TAP = (240, 597)
UNIT = 'vamora-kiosk'
# Equal, for a picture the compositor shows and the one computed here from the headless frame:
# the mean difference of a channel at most MEAN_TOLERANCE, and at most FAR_SHARE of the pixels
# further than FAR_DIFFERENCE in a channel (edges filtered a little differently).
MEAN_TOLERANCE = 6.0
FAR_DIFFERENCE = 48
FAR_SHARE = 0.02
# A screen is black when hardly a sampled channel passes this.
BLACK_LEVEL = 24


class Failure(Exception):
    pass


# ---- pictures: (width, height, RGB bytes) ----

def read_ppm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or fields[3] != b'255':
        raise Failure(f'{path}: not an 8-bit PPM')
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


def read_png(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('not a PNG file')
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = int.from_bytes(data[pos:pos + 4], 'big'), data[pos + 4:pos + 8]
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            w, h = int.from_bytes(chunk[0:4], 'big'), int.from_bytes(chunk[4:8], 'big')
            depth, colour, interlace = chunk[8], chunk[9], chunk[12]
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure('only 8-bit RGB or RGBA PNG without interlace is read here')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += chunk
    raw = zlib.decompress(idat)
    stride = w * channels
    out, previous = bytearray(), bytearray(stride)
    for y in range(h):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                upper_left = previous[i - channels] if i >= channels else 0
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 255
        if channels == 3:
            out += row
        else:
            for i in range(0, stride, 4):
                out += row[i:i + 3]
        previous = row
    return w, h, bytes(out)


def is_black(picture):
    """Black, or all but a line of text (QEMU's "Display output is not active." while the guest
    shows no picture, as between a crash and the restart)."""
    w, h, px = picture
    sample = px[::3 * 7]
    return sum(v >= BLACK_LEVEL for v in sample) < 0.01 * len(sample)


def placement(out_w, out_h):
    """Where the device screen is shown on an output: scale, left, top, width, height."""
    scale = min(out_w / DEVICE_W, out_h / DEVICE_H)
    w, h = round(DEVICE_W * scale), round(DEVICE_H * scale)
    return scale, (out_w - w) // 2, (out_h - h) // 2, w, h


def to_screen(out_w, out_h, x, y):
    scale, left, top, _, _ = placement(out_w, out_h)
    return left + (x + 0.5) * scale, top + (y + 0.5) * scale


def device_pixel(device, scale, whole, sx, sy):
    """The colour the device frame gives the screen pixel (sx, sy) of the scaled picture: the
    device pixel under it at a whole scale, filtered linearly between the nearest four otherwise."""
    _, _, px = device
    if whole:
        i = (min(int(sy / scale), DEVICE_H - 1) * DEVICE_W + min(int(sx / scale), DEVICE_W - 1)) * 3
        return px[i], px[i + 1], px[i + 2]
    fx = min(max((sx + 0.5) / scale - 0.5, 0.0), DEVICE_W - 1.0)
    fy = min(max((sy + 0.5) / scale - 0.5, 0.0), DEVICE_H - 1.0)
    x0, y0 = int(fx), int(fy)
    x1, y1 = min(x0 + 1, DEVICE_W - 1), min(y0 + 1, DEVICE_H - 1)
    ax, ay = fx - x0, fy - y0
    a, b = (y0 * DEVICE_W + x0) * 3, (y0 * DEVICE_W + x1) * 3
    c, d = (y1 * DEVICE_W + x0) * 3, (y1 * DEVICE_W + x1) * 3
    return tuple((px[a + k] * (1 - ax) + px[b + k] * ax) * (1 - ay) + (px[c + k] * (1 - ax) + px[d + k] * ax) * ay
                 for k in range(3))


def compare_scaled(device, screen):
    """Why the screen is not the device frame placed as the window back end places it, or None.
    Pixels within two of the picture's edge are left out (rounding of the placement); the picture
    is compared on every second pixel, the margins on every fourth."""
    out_w, out_h, px = screen
    scale, left, top, w, h = placement(out_w, out_h)
    whole = abs(scale - round(scale)) < 1e-9
    total, far, count = 0.0, 0, 0
    for sy in range(2, h - 2, 2):
        row = (top + sy) * out_w
        for sx in range(2, w - 2, 2):
            e = device_pixel(device, scale, whole, sx, sy)
            i = (row + left + sx) * 3
            d = max(abs(px[i] - e[0]), abs(px[i + 1] - e[1]), abs(px[i + 2] - e[2]))
            total += abs(px[i] - e[0]) + abs(px[i + 1] - e[1]) + abs(px[i + 2] - e[2])
            far += d > FAR_DIFFERENCE
            count += 1
    mean = total / (3 * count)
    if mean > MEAN_TOLERANCE or far > FAR_SHARE * count:
        return f'the picture differs: mean {mean:.1f} per channel, {far} of {count} pixels far off'
    margin = None
    for sy in range(0, out_h, 4):
        for sx in range(0, out_w, 4):
            if left - 2 <= sx < left + w + 2 and top - 2 <= sy < top + h + 2:
                continue
            i = (sy * out_w + sx) * 3
            c = px[i:i + 3]
            margin = margin or c
            if max(abs(c[k] - margin[k]) for k in range(3)) > 2:
                return f'the margins are not plain: {tuple(c)} at {sx},{sy} beside {tuple(margin)}'
    return None


def device_view(screen):
    """The screen's picture taken back to device pixels (the screen pixel at each one's centre)."""
    out_w, out_h, px = screen
    out = bytearray()
    for y in range(DEVICE_H):
        for x in range(DEVICE_W):
            sx, sy = to_screen(out_w, out_h, x, y)
            i = (min(int(sy), out_h - 1) * out_w + min(int(sx), out_w - 1)) * 3
            out += px[i:i + 3]
    return DEVICE_W, DEVICE_H, bytes(out)


def activity_problem(screen, title):
    """Why the screen is not an activity screen shown whole, or None: a photo above, a caption
    under it, the red bar at the bottom, and none of it the title screen."""
    view = device_view(screen)
    px = view[2]

    def pixels(x0, y0, x1, y1):
        return [px[(y * DEVICE_W + x) * 3:(y * DEVICE_W + x) * 3 + 3] for y in range(y0, y1, 3) for x in range(x0, x1, 3)]

    bar = pixels(0, 430, DEVICE_W, DEVICE_H - 4)
    red = sum(p[0] > 200 and p[1] < 60 and p[2] < 60 for p in bar)
    if red < 0.9 * len(bar):
        return f'no red bar at the bottom ({red} of {len(bar)} pixels red)'
    caption = pixels(10, 372, 470, 404)
    background = max(set(caption), key=caption.count)
    ink = sum(max(abs(p[k] - background[k]) for k in range(3)) > 96 for p in caption)
    if ink < 0.02 * len(caption):
        return f'no caption under the photo ({ink} of {len(caption)} pixels inked)'
    photo = pixels(8, 8, DEVICE_W - 8, 350)
    if len(set(photo)) < 64:
        return f'no photo at the top ({len(set(photo))} colours)'
    if compare_scaled(title, screen) is None:
        return 'it is the title screen'
    return None


def write_png(path, picture):
    w, h, px = picture
    raw = b''.join(b'\0' + px[y * w * 3:(y + 1) * w * 3] for y in range(h))

    def chunk(kind, data):
        return len(data).to_bytes(4, 'big') + kind + data + zlib.crc32(kind + data).to_bytes(4, 'big')
    ihdr = w.to_bytes(4, 'big') + h.to_bytes(4, 'big') + bytes([8, 2, 0, 0, 0])
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def read_qr(path, picture):
    """What the QR code in the picture says (zbarimg), or None."""
    write_png(path, picture)
    out = subprocess.run(['zbarimg', '-q', '--raw', path], capture_output=True, text=True)
    text = out.stdout.strip()
    return text or None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def take_file(disk, path, to):
    """Copies a file out of the (stopped) machine's file system."""
    subprocess.run(['debugfs', '-R', f'dump {path} {to}', disk], check=True, capture_output=True)
    if not os.path.exists(to):
        raise Failure(f'no {path} on the device')


# ---- the machine ----

class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.file = self.sock.makefile('rwb')
        self._read()
        self.command('qmp_capabilities')

    def _read(self):
        while True:
            line = self.file.readline()
            if not line:
                raise Failure('QEMU closed its monitor')
            reply = json.loads(line)
            if 'event' not in reply:
                return reply

    def command(self, name, **arguments):
        self.file.write(json.dumps({'execute': name, 'arguments': arguments}).encode() + b'\n')
        self.file.flush()
        reply = self._read()
        if 'error' in reply:
            raise Failure(f'{name}: {reply["error"].get("desc")}')
        return reply['return']

    def human(self, line):
        return self.command('human-monitor-command', **{'command-line': line})


class Shell:
    """The root shell on the guest's first serial port."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.sock.settimeout(0.2)
        self.buffer = b''
        self.count = 0

    def _read_until(self, pattern, deadline):
        while True:
            m = re.search(pattern, self.buffer, re.S)
            if m:
                self.buffer = self.buffer[m.end():]
                return m
            if time.monotonic() > deadline:
                return None
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise Failure('the serial console closed')
            self.buffer += data

    def ready(self, timeout):
        """Whether the shell answers within timeout seconds (asks every two)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.count += 1
            self.sock.sendall(f'echo ready-{self.count}\n'.encode())
            if self._read_until(rf'ready-{self.count}\n'.encode(), min(deadline, time.monotonic() + 2)):
                return True
        return False

    def run(self, command, timeout=60):
        self.count += 1
        marker = f'done-{self.count}'
        self.sock.sendall(f'{{ {command}\n}} </dev/null 2>&1; printf "\\n{marker} %s\\n" $?\n'.encode())
        m = self._read_until(rf'(.*?)\n{marker} (\d+)\n'.encode(), time.monotonic() + timeout)
        if not m:
            raise Failure(f'no answer in {timeout} s to: {command}')
        return int(m.group(2)), m.group(1).decode(errors='replace')

    def check(self, command, timeout=60):
        status, out = self.run(command, timeout)
        if status:
            raise Failure(f'{command}: status {status}: {out.strip()[-500:]}')
        return out


class Device:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.out_w, self.out_h = map(int, args.size.split('x'))
        self.shots = 0
        self.qemu = None
        self.studio_port = free_port()

    def start(self):
        kvm = os.access('/dev/kvm', os.W_OK)
        self.qmp_path = os.path.join(self.folder, 'qmp.sock')
        self.shell_path = os.path.join(self.folder, 'shell.sock')
        append = ('root=/dev/vda rw console=ttyS1 quiet loglevel=3 vt.global_cursor_default=0 '
                  'systemd.show_status=false')
        command = [
            'qemu-system-x86_64', '-nodefaults', '-no-user-config',
            '-machine', 'q35', '-accel', 'kvm' if kvm else 'tcg,thread=multi', '-cpu', 'host' if kvm else 'max',
            '-smp', '2', '-m', '2048',
            '-kernel', self.args.kernel, '-initrd', self.args.initrd, '-append', append,
            '-drive', f'file={self.args.disk},format=raw,if=virtio,cache=unsafe',
            '-device', f'virtio-gpu-pci,xres={self.out_w},yres={self.out_h}',
            '-device', 'virtio-tablet-pci,id=tablet', '-device', 'virtio-keyboard-pci,id=keyboard',
            '-display', 'none',
            '-nic', f'user,model=virtio-net-pci,hostfwd=tcp:127.0.0.1:{self.studio_port}-:8443',
            '-chardev', f'socket,id=shell,path={self.shell_path},server=on,wait=off', '-serial', 'chardev:shell',
            '-serial', f'file:{os.path.join(self.folder, "console.log")}',
            '-qmp', f'unix:{self.qmp_path},server=on,wait=off',
        ]
        self.powered_on = time.monotonic()
        self.qemu = subprocess.Popen(command, stdout=open(os.path.join(self.folder, 'qemu.log'), 'wb'),
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while not (os.path.exists(self.qmp_path) and os.path.exists(self.shell_path)):
            if time.monotonic() > deadline or self.qemu.poll() is not None:
                raise Failure(f'QEMU did not start: {open(os.path.join(self.folder, "qemu.log")).read()[-500:]}')
            time.sleep(0.1)
        self.qmp = Qmp(self.qmp_path)
        self.shell = Shell(self.shell_path)

    def power_off(self):
        try:
            self.shell.run('systemctl poweroff', timeout=2)
        except Failure:
            pass  # the shell goes away with the machine
        self.stop(120)

    def stop(self, grace=0):
        """Ends QEMU: after grace seconds for the guest to power off (a clean unmount, so that
        its files can be read from the disk), killed then."""
        if self.qemu and self.qemu.poll() is None:
            try:
                self.qemu.wait(grace)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
                self.qemu.wait()

    def screen(self):
        """The output's picture now, or None while the guest shows none at the output's size."""
        path = os.path.join(self.folder, 'screen.ppm')
        try:
            self.qmp.command('screendump', filename=path)
        except Failure:
            return None
        picture = read_ppm(path)
        return picture if picture[:2] == (self.out_w, self.out_h) else None

    def keep(self, name, picture):
        write_png(os.path.join(self.folder, name + '.png'), picture)

    def wait_screen(self, accept, timeout, every=0.5):
        """Screens every `every` s until one is accepted: (picture, seconds waited); the last one
        seen, or None, when none was."""
        started = time.monotonic()
        last = None
        while time.monotonic() - started < timeout:
            picture = self.screen()
            if picture is not None:
                last = picture
                if accept(picture):
                    return picture, time.monotonic() - started
            time.sleep(every)
        return last, None

    def tap(self, x, y):
        sx, sy = to_screen(self.out_w, self.out_h, x, y)
        ax, ay = round(sx * 32767 / (self.out_w - 1)), round(sy * 32767 / (self.out_h - 1))
        move = [{'type': 'abs', 'data': {'axis': 'x', 'value': ax}},
                {'type': 'abs', 'data': {'axis': 'y', 'value': ay}}]
        self.qmp.command('input-send-event', events=move)
        time.sleep(0.2)
        self.qmp.command('input-send-event',
                         events=[{'type': 'btn', 'data': {'down': True, 'button': 'left'}}])
        time.sleep(0.15)
        self.qmp.command('input-send-event',
                         events=[{'type': 'btn', 'data': {'down': False, 'button': 'left'}}])

    def guest_offset(self):
        """The guest's clock minus this machine's (time.time()), read over the serial shell."""
        before = time.time()
        out = self.shell.check('date +%s.%N')
        after = time.time()
        return float(out.strip()) - (before + after) / 2

    def unit_property(self, name):
        return self.shell.check(f'systemctl show -p {name} --value {UNIT}').strip()


def run(args, folder):
    device = Device(args, folder)
    times = {}
    problems = []
    titles = []  # (name, screen) of every screen that must be the title screen

    def expect(condition, message):
        if not condition:
            problems.append(message)
            print(f'  FAIL: {message}', flush=True)
        return condition

    try:
        device.start()
        # No phone is paired: the setup screen comes first, its QR code the pairing address.
        qr_path = os.path.join(folder, 'qr.png')
        found = {}

        def shows_qr(picture):
            if is_black(picture):
                return False
            found['qr'] = read_qr(qr_path, picture)
            return found['qr'] is not None
        setup, waited = device.wait_screen(shows_qr, args.boot_timeout, every=1)
        if setup is not None:
            device.keep('0-setup', setup)
        if waited is None:
            raise Failure(f'no setup screen with a QR code within {args.boot_timeout} s of power-on')
        times['power-on to the setup screen'] = time.monotonic() - device.powered_on
        if not device.shell.ready(120):
            raise Failure('the serial shell did not answer')
        offset = device.guest_offset()
        name = device.shell.check('cat /var/lib/vamora/pairing/name').strip()
        qr = found['qr']
        prefix = f'https://{name}.local:8443/pair#'
        expect(qr.startswith(prefix) and len(qr) > len(prefix),
               f'the setup screen\'s QR code is not the pairing address of {name}: {qr}')
        offer = json.loads(device.shell.check('cat /var/lib/vamora/pairing/offer.json'))
        expect(hashlib.sha256(qr[len(prefix):].encode()).hexdigest() == offer.get('secret_sha256'),
               'the QR code\'s secret is not the offer written')
        status, resolved = device.shell.run(f'getent hosts {name}.local', timeout=30)
        expect(status == 0, f'the device does not resolve {name}.local by mDNS: {resolved.strip()}')
        print(f'  setup screen: {qr[:len(prefix)]}…; {name}.local resolves to {resolved.split()[0] if status == 0 else "-"}',
              flush=True)
        # The studio on the forwarded port serves the certificate whose fingerprint the device
        # wrote. It takes a while to start under emulation: asked again until it answers.
        fingerprint = device.shell.check('cat /var/lib/vamora/pairing/fingerprint').strip()
        served, why, waiting = None, '', time.monotonic() + 150
        while served is None and time.monotonic() < waiting:
            try:
                context = ssl.create_default_context()
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                with socket.create_connection(('127.0.0.1', device.studio_port), timeout=20) as raw:
                    with context.wrap_socket(raw, server_hostname=f'{name}.local') as tls:
                        served = hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest().upper()
            except OSError as e:
                why = str(e)
                said = device.shell.run('journalctl -b -u vamora-studio -o cat --no-pager | grep -c "holds no password hash"')[1]
                if said.strip() not in ('', '0'):
                    break
                time.sleep(3)
        if served is not None:
            expect(':'.join(served[i:i + 2] for i in range(0, 64, 2)) == fingerprint,
                   'the studio on the forwarded port serves another certificate than the fingerprint written')
        elif why and device.shell.run('journalctl -b -u vamora-studio -o cat --no-pager | grep -q "holds no password hash"')[0] == 0:
            # A studio without pairing still wants a password before it starts.
            print('  NOTE: this studio does not start without a password: its certificate was not checked', flush=True)
        else:
            last = device.shell.run('journalctl -b -u vamora-studio -o cat --no-pager | tail -n 2')[1].strip()
            expect(False, f'the studio does not answer on the forwarded port 8443 ({why}): {last}')
        # "Starta utan telefon" starts the kiosk.
        tapped = time.monotonic()
        device.tap(*SETUP_BUTTON_TAP)
        first, waited = device.wait_screen(lambda p: not is_black(p) and p[2] != setup[2] and
                                           read_qr(qr_path, p) is None, 120)
        if waited is None:
            raise Failure('the tap on "Starta utan telefon" did not leave the setup screen')
        time.sleep(2)
        first = device.screen() or first
        times['tap on "Starta utan telefon" to the next screen'] = time.monotonic() - tapped
        device.keep('1-first', first)
        titles.append(('the screen after "Starta utan telefon"', first))
        expect(device.shell.run('test -e /var/lib/vamora/pairing/done')[0] == 0,
               '"Starta utan telefon" left no done: the setup screen would come back')

        # The title photo leads to an activity, the bar back to the title.
        time.sleep(2)
        device.tap(*TITLE_TAP)
        time.sleep(1)
        activity, _ = device.wait_screen(lambda p: p[2] != first[2], 20)
        time.sleep(1)
        activity = device.screen() or activity
        if expect(activity is not None, 'nothing on screen after a tap on the title photo'):
            device.keep('2-activity', activity)
        device.tap(*BAR_TAP)
        time.sleep(1)
        back, _ = device.wait_screen(lambda p: activity is None or p[2] != activity[2], 20)
        time.sleep(1)
        back = device.screen() or back
        if expect(back is not None, 'nothing on screen after a tap on the bar'):
            device.keep('3-title-after-bar', back)
            titles.append(('the screen after a tap on the bar', back))

        # A crash: the unit starts the program again.
        restarts = int(device.unit_property('NRestarts'))
        crashed_at = time.monotonic()
        crashed_wall = time.time()
        device.shell.check('pkill -SEGV -x vamora')
        # The crash takes the picture away; the first one after it that is not black must be the
        # title screen again.
        device.wait_screen(is_black, 15, every=0.2)
        again, waited = device.wait_screen(lambda p: not is_black(p), 120, every=0.2)
        if expect(waited is not None, 'no screen after the crash'):
            times['SIGSEGV to the title on screen again'] = time.monotonic() - crashed_at
            device.keep('4-title-after-crash', again)
            titles.append(('the screen after a crash', again))
        expect(int(device.unit_property('NRestarts')) == restarts + 1, 'the unit did not restart once after the crash')
        line = device.shell.check(f"journalctl -b -u {UNIT} -o short-unix --no-pager | grep Started | tail -1")
        if line.strip():
            times['SIGSEGV to the unit started again (journal)'] = float(line.split()[0]) - offset - crashed_wall
        # A 6 s hold of Enter closes the program; the kiosk stays closed.
        time.sleep(2)
        device.qmp.human('sendkey ret 6000')
        time.sleep(8)
        deadline = time.monotonic() + 30
        while device.unit_property('ActiveState') not in ('inactive', 'failed') and time.monotonic() < deadline:
            time.sleep(1)
        restarts = int(device.unit_property('NRestarts'))
        time.sleep(5)
        state = device.unit_property('ActiveState')
        expect(state == 'inactive', f'after a 6 s hold of Enter the unit is {state}, not inactive')
        expect(int(device.unit_property('NRestarts')) == restarts, 'the unit restarted after the close')
        closed = device.screen()
        if closed is not None:
            device.keep('5-closed', closed)

        # The same program headless in the same machine: its first frame, and the reference. Files
        # are read from the disk once the machine is off (the serial line is slow under emulation).
        program = device.shell.check(f"sed -n 's/^ExecStart=//p' $(systemctl show -p FragmentPath --value {UNIT})")
        program = os.path.join(os.path.dirname(program.strip()), 'vamora')
        out = device.shell.check(
            'd=/var/tmp/headless; rm -rf $d; mkdir $d; s=$(date +%s.%N); '
            f'VAMORA_BACKEND=headless VAMORA_SOUND=off VAMORA_FRAME_DIR=$d timeout -s KILL 120 {program} '
            '>/var/tmp/headless.log 2>&1 & p=$!; '
            'while [ ! -s $d/frame-000001.png ] && kill -0 $p 2>/dev/null; do sleep 0.01; done; e=$(date +%s.%N); '
            'sleep 1; kill -TERM $p; wait $p; echo "$s $e $(ls $d | tail -1)"; sync', timeout=180)
        fields = out.strip().split()
        if len(fields) != 3:
            raise Failure(f'the headless program wrote no frame: {out.strip()[-300:]}')
        times['headless: start to the first frame'] = float(fields[1]) - float(fields[0])
        reference_path = '/var/tmp/headless/' + fields[2]
        # `systemctl start` brings it back: the unit's start to the title on screen.
        before = time.time()
        device.shell.check(f'systemctl start {UNIT}')
        shown, waited = device.wait_screen(lambda p: not is_black(p), 120, every=0.1)
        shown_at = time.time()
        if expect(waited is not None, 'no screen after systemctl start'):
            device.keep('6-title-after-start', shown)
            titles.append(('the screen after systemctl start', shown))
            line = device.shell.check(
                f"journalctl -b -u {UNIT} -o short-unix --no-pager | grep 'Starting\\|Started' | tail -1")
            unit_start = float(line.split()[0]) - offset if line.strip() else before
            times['unit start to the title on screen'] = shown_at - unit_start
            line = device.shell.check(
                f"journalctl -b -t {UNIT} -o short-unix --no-pager | grep 'Vamora: title photo' | tail -1")
            if line.strip():
                times['unit start to the start summary (journal)'] = float(line.split()[0]) - offset - unit_start
        # The unit's session scope holds the program, so its lines are found by the unit's tag.
        summary = device.shell.run(f"journalctl -b -t {UNIT} -o cat --no-pager | grep -c '^Vamora: title photo'")[1]
        expect(summary.strip().isdigit() and int(summary.strip()) >= 1,
               f'no start summary in journalctl -t {UNIT}')
        under_unit = device.shell.run(f"journalctl -b -u {UNIT} -o cat --no-pager | grep -c '^Vamora: title photo'")[1]
        print(f'  start summaries under journalctl -u {UNIT}: {under_unit.strip()}; '
              f'under -t {UNIT}: {summary.strip()}', flush=True)
        device.shell.run(f'journalctl -b --no-pager >/var/tmp/journal.txt; '
                         f'systemctl status {UNIT} --no-pager >>/var/tmp/journal.txt; sync')
        device.power_off()
        take_file(device.args.disk, '/var/tmp/journal.txt', os.path.join(folder, 'journal.txt'))
        take_file(device.args.disk, reference_path, os.path.join(folder, 'reference.png'))
        reference = read_png(open(os.path.join(folder, 'reference.png'), 'rb').read())
        if reference[:2] != (DEVICE_W, DEVICE_H):
            raise Failure(f'the headless frame is {reference[0]}x{reference[1]}')

        for name, screen in titles:
            why = compare_scaled(reference, screen)
            expect(why is None, f'{name} is not the title screen: {why}')
        if activity is not None:
            why = activity_problem(activity, reference)
            expect(why is None, f'the screen after a tap on the title photo is not an activity screen: {why}')
    except Failure:
        # What the device says about it, when its shell answers.
        try:
            if device.qemu.poll() is None and device.shell.ready(60):
                device.shell.run(f'journalctl -b --no-pager >/var/tmp/journal.txt; '
                                 f'systemctl status {UNIT} --no-pager >>/var/tmp/journal.txt; sync')
                device.power_off()
                take_file(device.args.disk, '/var/tmp/journal.txt', os.path.join(folder, 'journal.txt'))
        except Exception:
            pass
        raise
    finally:
        try:
            if device.qemu.poll() is None:
                device.shell.run('systemctl poweroff', timeout=2)
        except Exception:
            pass
        device.stop()
        for name, seconds in times.items():
            print(f'  {name}: {seconds:.2f} s')
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--size', required=True)
    parser.add_argument('--kernel', required=True)
    parser.add_argument('--initrd', required=True)
    parser.add_argument('--disk', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--boot-timeout', type=float, default=400)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix='vamora-vm.')
    try:
        problems = run(args, folder)
    except Failure as e:
        problems = [str(e)]
        print(f'  FAIL: {e}')
    finally:
        for name in os.listdir(folder):
            if name.endswith(('.png', '.txt', '.log')):
                # A move, not a rename: the temporary folder may be on another file system (tmpfs).
                shutil.move(os.path.join(folder, name), os.path.join(args.out, name))
        shutil.rmtree(folder, ignore_errors=True)
    print(f'output {args.size}: ' + ('passed' if not problems else f'{len(problems)} problem(s)'), flush=True)
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
