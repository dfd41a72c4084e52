#!/usr/bin/python3
# D-Bus and X11 tools for the shell's end-to-end tests, each a sub-command:
#   power [--logind grant|refuse|absent] [--saver]   fake org.freedesktop.ScreenSaver and/or
#       org.freedesktop.login1 on the session bus; prints "ready", then one JSON line per call
#       ({"call": "saver.Inhibit", ...}, {"call": "logind.released"} when the lock fd closes).
#   items                        the items registered with the (fake) StatusNotifierWatcher, as JSON
#   props ITEM                   the StatusNotifierItem properties of ITEM ("<bus name>/<path>")
#   layout ITEM                  the item's dbusmenu as [{"id", "label", "enabled", "visible"}]
#   click ITEM LABEL             sends the dbusmenu "clicked" event to the entry labelled LABEL
#   wm-delete WINDOW-ID          asks an X11 window to close (WM_DELETE_WINDOW), as a window manager does
#   default-for SCHEME           the id of the desktop entry that handles SCHEME: links, or null
#   launch-desktop FILE URI      starts the desktop entry FILE for URI, as a file manager or browser does
import ctypes
import json
import os
import sys
import time


def out(value):
    print(json.dumps(value), flush=True)


def plain(v):
    import dbus
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(v)
    if isinstance(v, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(v)
    if isinstance(v, dbus.Double):
        return float(v)
    if isinstance(v, (dbus.Array, list, tuple, dbus.Struct)):
        if isinstance(v, dbus.Array) and v.signature == 'y':
            return len(v)
        return [plain(x) for x in v]
    if isinstance(v, (dbus.Dictionary, dict)):
        return {str(k): plain(x) for k, x in v.items()}
    return v


def split_item(item):
    slash = item.index('/')
    return item[:slash], item[slash:]


def cmd_power(args):
    import dbus
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib

    logind = 'absent'
    saver = False
    i = 0
    while i < len(args):
        if args[i] == '--logind':
            logind = args[i + 1]
            i += 2
        elif args[i] == '--saver':
            saver = True
            i += 1
        else:
            raise SystemExit('unknown option ' + args[i])

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []

    class Saver(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, '/org/freedesktop/ScreenSaver')
            self.next = 41

        @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='ss', out_signature='u',
                             sender_keyword='sender')
        def Inhibit(self, who, why, sender=None):
            self.next += 1
            out({'call': 'saver.Inhibit', 'who': str(who), 'why': str(why), 'cookie': self.next,
                 'sender': str(sender)})
            return dbus.UInt32(self.next)

        @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='u', out_signature='')
        def UnInhibit(self, cookie):
            out({'call': 'saver.UnInhibit', 'cookie': int(cookie)})

    class Logind(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, '/org/freedesktop/login1')

        @dbus.service.method('org.freedesktop.login1.Manager', in_signature='ssss', out_signature='h')
        def Inhibit(self, what, who, why, mode):
            out({'call': 'logind.Inhibit', 'what': str(what), 'who': str(who), 'why': str(why),
                 'mode': str(mode)})
            if logind == 'refuse':
                raise dbus.exceptions.DBusException('refused by the test', name='org.freedesktop.DBus.Error.AccessDenied')
            r, w = os.pipe()
            fd = dbus.types.UnixFd(w)  # holds its own copy until the reply is sent
            os.close(w)

            def hup(source, cond):
                out({'call': 'logind.released'})
                os.close(r)
                return False
            GLib.io_add_watch(r, GLib.IO_HUP | GLib.IO_ERR, hup)
            return fd

    if saver:
        keep.append(dbus.service.BusName('org.freedesktop.ScreenSaver', bus))
        keep.append(Saver())
    if logind != 'absent':
        keep.append(dbus.service.BusName('org.freedesktop.login1', bus))
        keep.append(Logind())
    print('ready', flush=True)
    GLib.MainLoop().run()


def session():
    import dbus
    return dbus.SessionBus()


def cmd_items(args):
    bus = session()
    obj = bus.get_object('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher')
    out(plain(obj.Get('org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems',
                      dbus_interface='org.freedesktop.DBus.Properties')))


def cmd_props(args):
    name, path = split_item(args[0])
    obj = session().get_object(name, path)
    out(plain(obj.GetAll('org.kde.StatusNotifierItem', dbus_interface='org.freedesktop.DBus.Properties')))


def menu_of(item):
    name, path = split_item(item)
    bus = session()
    obj = bus.get_object(name, path)
    menu_path = obj.Get('org.kde.StatusNotifierItem', 'Menu', dbus_interface='org.freedesktop.DBus.Properties')
    return bus.get_object(name, menu_path)


def layout_entries(menu):
    _, layout = menu.GetLayout(0, -1, [], dbus_interface='com.canonical.dbusmenu')
    entries = []
    for child in layout[2]:
        cid, props, _ = child
        p = plain(props)
        entries.append({'id': int(cid), 'label': p.get('label', ''), 'enabled': p.get('enabled', True),
                        'visible': p.get('visible', True), 'type': p.get('type', 'standard')})
    return entries


def cmd_layout(args):
    out(layout_entries(menu_of(args[0])))


def cmd_click(args):
    import dbus
    menu = menu_of(args[0])
    for e in layout_entries(menu):
        if e['label'] == args[1]:
            menu.Event(dbus.Int32(e['id']), 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())),
                       dbus_interface='com.canonical.dbusmenu')
            out({'clicked': e['id']})
            return
    raise SystemExit('no menu entry labelled ' + args[1])


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [('xclient', XClientMessageEvent), ('pad', ctypes.c_long * 24)]


def cmd_wm_delete(args):
    x = ctypes.cdll.LoadLibrary('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    if not d:
        raise SystemExit('cannot open the display')
    wid = int(args[0], 0)
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = wid
    ev.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)
    out({'sent': wid})


def cmd_default_for(args):
    from gi.repository import Gio
    info = Gio.AppInfo.get_default_for_uri_scheme(args[0])
    out(info.get_id() if info else None)


def cmd_launch_desktop(args):
    from gi.repository import Gio
    info = Gio.DesktopAppInfo.new_from_filename(args[0])
    if info is None:
        raise SystemExit('not a loadable desktop entry: ' + args[0])
    out({'launched': bool(info.launch_uris([args[1]], None)), 'commandline': info.get_commandline()})


COMMANDS = {'power': cmd_power, 'items': cmd_items, 'props': cmd_props, 'layout': cmd_layout,
            'click': cmd_click, 'wm-delete': cmd_wm_delete, 'default-for': cmd_default_for,
            'launch-desktop': cmd_launch_desktop}

if __name__ == '__main__':
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        raise SystemExit('usage: shell-dbus.py ' + '|'.join(COMMANDS) + ' ...')
    COMMANDS[sys.argv[1]](sys.argv[2:])
