# What a function is, from its name as GDB gives it: a constructor, a
# destructor, or any other function. Template arguments hold :: and
# parentheses of their own, so the name is read at the depth of its <>.


def name_parts(function):
    """The parts of a function's qualified name, its parameters left out:
    'ns::Para<int, std::vector<int> >::~Para()' gives ['ns', 'Para<int, std::vector<int> >', '~Para']."""
    parts = []
    depth = 0
    start = 0
    i = 0
    while i < len(function):
        character = function[i]
        if character == '<':
            depth += 1
        elif character == '>':
            depth -= 1
        elif character == '(' and depth == 0:
            break
        elif depth == 0 and function.startswith('::', i):
            parts.append(function[start:i])
            i += 2
            start = i
            continue
        i += 1
    parts.append(function[start:i])
    return parts


def role_of(function):
    """'constructor', 'destructor' or 'function'; a lambda's, which GDB calls
    <lambda>(…) and ~<lambda>(…), too."""
    if function.startswith('<lambda>('):
        return 'constructor'
    if function.startswith('~<lambda>('):
        return 'destructor'
    parts = name_parts(function)
    if len(parts) < 2 or parts[-1].lstrip('~') != parts[-2].split('<')[0]:
        return 'function'
    return 'destructor' if parts[-1].startswith('~') else 'constructor'


def copy_kind(function):
    """'copy' or 'move' for a copy or move constructor or assignment, whose one parameter is its own class; else None."""
    parts = name_parts(function)
    own = '::'.join(parts[:-1])
    if len(parts) < 2 or parts[-1] not in (parts[-2].split('<')[0], 'operator='):
        return None
    return {f'({own} const&)': 'copy', f'({own}&&)': 'move'}.get(function[len('::'.join(parts)):])
