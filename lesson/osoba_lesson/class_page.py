# The class page: the teacher's folder of programs (class_programs.py), each
# with its title line, in the learner's language (the browser's
# Accept-Language, or the one chosen on the page). The folder is read, never
# written: a learner's changes live in their own browser.
import base64
import hashlib
import html
import re

from .page import title_of

WORDS = {
    'en': {
        'title': 'The class’s programs',
        'intro': 'Choose a program: it opens with its source in an editor. Change it and record it as often as you '
                 'like; your text stays in this browser only, and the teacher’s files never change.',
        'none': 'There are no programs here yet.',
        'other': 'Polski',
    },
    'pl': {
        'title': 'Programy zajęć',
        'intro': 'Wybierz program: otworzy się ze swoim kodem w edytorze. Zmieniaj go i nagrywaj, ile chcesz; '
                 'Twój tekst zostaje tylko w tej przeglądarce, a pliki nauczyciela się nie zmieniają.',
        'none': 'Nie ma tu jeszcze programów.',
        'other': 'English',
    },
}

STYLE = ('body{font:1rem/1.5 system-ui,sans-serif;max-width:44rem;margin:2rem auto;padding:0 1rem;'
         'color-scheme:light dark}#programs{padding:0;list-style:none}#programs li{margin:.5rem 0}'
         '#programs a{font-size:1.1rem}code{margin-left:.5rem;opacity:.75}nav{float:right}')
POLICY = ("default-src 'none'; style-src 'sha256-"
          + base64.b64encode(hashlib.sha256(STYLE.encode()).digest()).decode()
          + "'; img-src data:; base-uri 'none'; form-action 'none'")


def language(accepted, chosen):
    """Polish where it is chosen, or where the browser puts it before English."""
    if chosen in WORDS:
        return chosen
    for part in (accepted or '').split(','):
        tag = part.split(';')[0].strip().lower()
        if tag.startswith('pl'):
            return 'pl'
        if tag.startswith('en'):
            return 'en'
    return 'en'


def icon_of(page_template):
    """The page's own icon, which is inline, for the class page too."""
    found = re.search(r'<link rel="icon" href="data:[^"]*">', page_template)
    return found[0] if found else ''


def class_page(programs, lang, icon):
    """The page that lists a class's programs (a class_programs.ClassPrograms)."""
    words = WORDS[lang]
    other = 'pl' if lang == 'en' else 'en'
    items = []
    for name in programs.names():
        program = programs.read(name)
        if program is None:
            continue
        shown = name if len(program.texts) == 1 and program.texts[0][0] == name else f'{name}/'
        items.append(f'<li data-file="{html.escape(name)}"><a href="/program/{html.escape(name)}#lang={lang}">'
                     f'{html.escape(title_of(program.source, name))}</a><code>{html.escape(shown)}</code></li>')
    listed = f'<ul id="programs">{"".join(items)}</ul>' if items else f'<p id="programs">{words["none"]}</p>'
    return (f'<!DOCTYPE html>\n<html lang="{lang}"><head><meta charset="utf-8">'
            f'<meta name="viewport" content="width=device-width, initial-scale=1">'
            f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">'
            f'<title>osoba-lesson: {words["title"]}</title>{icon}<style>{STYLE}</style></head>'
            f'<body><nav><a href="/?lang={other}" lang="{other}">{words["other"]}</a></nav>'
            f'<main><h1>{words["title"]}</h1><p>{words["intro"]}</p>{listed}</main></body></html>\n')
