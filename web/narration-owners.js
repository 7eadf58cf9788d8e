// What the narration says of smart pointers whose owners changed at a stop,
// and of a local returned by name, each sentence resting on its claim.
import { claimsOf, displayName } from './trace.js';

// What a change of a smart pointer's owners says, by the claim it rests on: who let go, who took
// hold, and how many own the object now where the run tells.
export const OWNERS_SAID = {
  ownersHandedOver: ({ gained, lost, owners }) => gained.length && lost.length && owners !== undefined,
  ownersHandedOverPlain: ({ gained, lost, owners }) => gained.length && lost.length && owners === undefined,
  ownersGained: ({ gained, lost, owners }) => gained.length && !lost.length && owners !== undefined,
  ownersGainedPlain: ({ gained, lost, owners }) => gained.length && !lost.length && owners === undefined,
  ownersLastGone: ({ gained, lost, owners }) => !gained.length && lost.length && owners === 0,
  ownersLetGo: ({ gained, lost, owners }) => !gained.length && lost.length && owners > 0,
  ownersReleased: ({ gained, lost, lives, heldBy }) => !gained.length && lost.length && lives && heldBy,
  ownersLetGoPlain: ({ gained, lost, lives }) => !gained.length && lost.length && lives,
};

/** Two owners that each took the other's object, as a swap does: the claim of the other object. */
function swappedWith(claim, claims) {
  const [gained, lost] = [claim.facts.gained, claim.facts.lost];
  if (gained.length !== 1 || lost.length !== 1) return undefined;
  return claims.find(({ facts }) => facts.gained.length === 1 && facts.lost.length === 1 && facts.gained[0] === lost[0] && facts.lost[0] === gained[0]);
}

/** The sentences of a stop's changes of owners: a letting go first, each its own values. */
export function ownersChanged(stop) {
  const said = [];
  const claims = claimsOf(stop, 'owners-changed');
  const told = new Set();
  for (const claim of claims) {
    if (told.has(claim)) continue; // the other half of a swap already said
    const other = swappedWith(claim, claims);
    if (other) {
      told.add(other);
      const values = { first: claim.facts.lost[0], second: claim.facts.gained[0], firstOwns: other.objects[0], secondOwns: claim.objects[0] };
      said.push({ key: 'ownersSwapped', claim, values });
      continue;
    }
    const key = Object.keys(OWNERS_SAID).find((name) => OWNERS_SAID[name](claim.facts));
    if (!key) continue;
    const { gained, lost, owners, heldBy } = claim.facts;
    const object = claim.objects[0];
    said.push({ key, claim, values: { gainedBy: gained, lostBy: lost, ownersNow: owners, heldBy, [gained.length ? 'taken' : 'letGo']: object } });
  }
  said.sort((a, b) => Number(Boolean(b.values.letGo)) - Number(Boolean(a.values.letGo)));
  for (const claim of claimsOf(stop, 'returned-by-name')) {
    const { local, variable, function: returned } = claim.facts;
    said.push({ key: 'returnedByName', claim, values: { local, variable, returnedFunction: displayName({ function: returned }) } });
  }
  return said;
}
