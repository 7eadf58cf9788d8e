# The names people read, chosen once the run is over from what held each
# object while it lived: a variable, an element, a member, what a smart
# pointer or std::optional owns, then what a pointer points to, each named
# by its path from the variable that owns it; an object that nothing named
# is a temporary, or on the heap one of the heap's objects in the order of
# their making. A name is never given to two objects of one run, and an
# object keeps its name for its whole life: where another owner takes it
# over, the page says so in a sentence, and the name stays.

# How each way of holding an object ranks as its name, best first: a
# reference names only the temporary that it keeps alive.
RANK = {'variable': 0, 'element': 1, 'member': 2, 'owner': 3, 'pointer': 4, 'reference': 5}
# The names of objects that nothing names; the page says them in its own language.
GENERATED = {'heap': 'heap object {}', 'stack': 'temporary {}', 'static': 'static object {}', 'exception': 'exception object {}'}


def member_name(name, field):
    """A member as a learner writes it: `a.b`, and `p->b` for the member of
    `*p`; `(*p)->b` where `p` itself is reached through a pointer."""
    if not name.startswith('*'):
        return f'{name}.{field}'
    pointer = name[1:]
    return f'({pointer})->{field}' if pointer.startswith('*') else f'{pointer}->{field}'


def element_name(name, index):
    """An element as a learner writes it: `v[2]`, and `(*p)[2]` for one of what `p` points to."""
    return f'({name})[{index}]' if name.startswith('*') else f'{name}[{index}]'


def choose(objects, sightings, exceptions=()):
    """objects: {id: {'storage', 'memberOf'?}} in the order of their making;
    sightings: {'object', 'name', 'how', 'scope'?, 'owner'?, 'block'?,
    'call'?, 'parameter'?} in the order seen; exceptions: the ids of the
    exception objects that a throw built. Returns {id: name}, the ids of
    the temporaries, and for each named object what held it: {'how',
    'scope', 'owner', 'scopes' (every function whose variable it was),
    'block', 'call', 'parameter'} (where its variable is declared), and
    'name', the path that named it."""
    best = {}
    scopes = {}
    for seen in sightings:
        object_id = seen['object']
        if seen['how'] == 'reference' and object_id in exceptions:
            continue  # a catch's reference to the exception object: the object is the runtime's
        if object_id not in best or RANK[seen['how']] < RANK[best[object_id]['how']]:
            best[object_id] = seen
        elif seen['name'] == best[object_id]['name'] and 'owner' in seen and 'owner' not in best[object_id]:
            best[object_id] = seen  # the same path, seen once its owner was known as an object
        if seen['how'] == 'variable' and 'scope' in seen:
            scopes.setdefault(object_id, {}).setdefault(seen['scope'], seen['name'])
    chosen = {}
    temporaries = set()
    used = set()
    counts = {kind: 0 for kind in GENERATED}
    for object_id, told in objects.items():
        if object_id in best:
            name = best[object_id]['name']
        elif told.get('memberOf') and told['memberOf']['object'] in chosen:
            owner = chosen[told['memberOf']['object']]
            name = member_name(owner, told['memberOf']['field'])
        else:
            kind = 'exception' if object_id in exceptions else told['storage']
            counts[kind] += 1
            if kind == 'stack':
                temporaries.add(object_id)
            name = GENERATED[kind].format(counts[kind])
        chosen[object_id] = unused(name, used, '{} ({})')
    held = {object_id: {'how': seen['how'], 'name': seen['name'], 'scope': seen.get('scope'), 'owner': seen.get('owner'), 'scopes': scopes.get(object_id, {}),
                        'block': seen.get('block'), 'call': seen.get('call'), 'parameter': seen.get('parameter', False)}
            for object_id, seen in best.items()}
    return chosen, temporaries, held


def unused(name, taken, numbered):
    """`name`, or where it is taken, `numbered` with 2, 3 and on; taken from then on."""
    unique = name
    again = 1
    while unique in taken:
        again += 1
        unique = numbered.format(name, again)
    taken.add(unique)
    return unique
