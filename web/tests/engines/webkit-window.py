#!/usr/bin/python3
# A browser window of WebKitGTK, Safari's engine, for WebKitWebDriver to
# drive (it starts this in place of MiniBrowser): a plain window that can be
# as narrow as a phone, writes the page's console messages to standard
# output, and takes the reader's languages and colour scheme from its
# arguments:  webkit-window.py [--lang=pl-PL] [--dark] --automation
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2  # noqa: E402

languages = [arg.split('=', 1)[1] for arg in sys.argv if arg.startswith('--lang=')] or ['en-GB']
Gtk.init(None)
Gtk.Settings.get_default().set_property('gtk-application-prefer-dark-theme', '--dark' in sys.argv)

context = WebKit2.WebContext.get_default()
context.set_preferred_languages(languages)
context.set_automation_allowed(True)
windows = []


def new_view(session):
    settings = WebKit2.Settings(enable_write_console_messages_to_stdout=True)
    view = WebKit2.WebView(web_context=context, settings=settings, is_controlled_by_automation=True)
    window = Gtk.Window()
    window.set_size_request(200, 200)
    window.add(view)
    window.connect('destroy', lambda _: (windows.remove(window), windows or Gtk.main_quit()))
    # The driver closes the view as the session ends; the window goes with it.
    view.connect('close', lambda _: window.destroy())
    window.show_all()
    windows.append(window)
    return view


def automation_started(_, session):
    info = WebKit2.ApplicationInfo()
    info.set_name('osoba-webkit-window')
    info.set_version(1, 0, 0)
    session.set_application_info(info)
    session.connect('create-web-view', new_view)


context.connect('automation-started', automation_started)
Gtk.main()
