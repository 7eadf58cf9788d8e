# The names people read, chosen once the run is over from what held each
# object while it lived: a variable, an element, a member, what a smart
# pointer or std::optional owns, then what a pointer points to, each named
# by its path from the variable that owns it; an object that nothing named
# is a temporary, or on the heap one of the heap's objects in the order of
# their making. A name is never given to two objects of one run.

# How each way of holding an object ranks as its name, best first.
RANK = {'variable': 0, 'element': 1, 'member': 2, 'owner': 3, 'pointer': 4}


def choose(objects, sightings):
    """objects: {id: {'storage', 'memberOf'?}} in the order of their making;
    sightings: {'object', 'name', 'how', 'scope'?, 'owner'?} in the order
    seen. Returns {id: name}, the ids of the temporaries, and for each
    named object what held it: {'how', 'scope', 'owner', 'scopes'} (every
    function whose variable it was)."""
    best = {}
    scopes = {}
    for seen in sightings:
        object_id = seen['object']
        if object_id not in best or RANK[seen['how']] < RANK[best[object_id]['how']]:
            best[object_id] = seen
        elif seen['name'] == best[object_id]['name'] and 'owner' in seen and 'owner' not in best[object_id]:
            best[object_id] = seen  # the same path, seen once its owner was known as an object
        if seen['how'] == 'variable' and 'scope' in seen:
            scopes.setdefault(object_id, {}).setdefault(seen['scope'], seen['name'])
    chosen = {}
    temporaries = set()
    used = set()
    counts = {'heap': 0, 'stack': 0, 'static': 0}
    for object_id, told in objects.items():
        if object_id in best:
            name = best[object_id]['name']
        elif told.get('memberOf') and told['memberOf']['object'] in chosen:
            name = f"{chosen[told['memberOf']['object']]}.{told['memberOf']['field']}"
        else:
            counts[told['storage']] += 1
            if told['storage'] == 'stack':
                temporaries.add(object_id)
            name = {'heap': 'heap object {}', 'stack': 'temporary {}', 'static': 'static object {}'}[told['storage']].format(counts[told['storage']])
        chosen[object_id] = unused(name, used, '{} ({})')
    held = {object_id: {'how': seen['how'], 'scope': seen.get('scope'), 'owner': seen.get('owner'), 'scopes': scopes.get(object_id, {})}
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
