# The names people read, chosen once the run is over from what held each
# object while it lived: a variable, an element, a member, a reference, then
# what a unique_ptr or a pointer points to; an object that nothing named is a
# temporary, or on the heap one of the heap's objects in the order of their
# making. A name is never given to two objects of one run.

# How each way of holding an object ranks as its name, best first.
RANK = {'variable': 0, 'element': 1, 'member': 2, 'reference': 3, 'owner': 4, 'pointer': 5}


def choose(objects, sightings):
    """objects: {id: {'storage', 'memberOf'?}} in the order of their making;
    sightings: (id, name, how) in the order seen. Returns {id: name} and
    the ids of the temporaries."""
    best = {}
    for object_id, name, how in sightings:
        if object_id not in best or RANK[how] < best[object_id][0]:
            best[object_id] = (RANK[how], name)
    chosen = {}
    temporaries = set()
    used = set()
    counts = {'heap': 0, 'stack': 0, 'static': 0}
    for object_id, told in objects.items():
        if object_id in best:
            name = best[object_id][1]
        elif told.get('memberOf') and told['memberOf']['object'] in chosen:
            name = f"{chosen[told['memberOf']['object']]}.{told['memberOf']['field']}"
        else:
            counts[told['storage']] += 1
            if told['storage'] == 'stack':
                temporaries.add(object_id)
            name = {'heap': 'heap object {}', 'stack': 'temporary {}', 'static': 'static object {}'}[told['storage']].format(counts[told['storage']])
        chosen[object_id] = unused(name, used, '{} ({})')
    return chosen, temporaries


def unused(name, taken, numbered):
    """`name`, or where it is taken, `numbered` with 2, 3 and on; taken from then on."""
    unique = name
    again = 1
    while unique in taken:
        again += 1
        unique = numbered.format(name, again)
    taken.add(unique)
    return unique
