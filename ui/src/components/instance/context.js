// How the tabs and dialogs of the instance page (views/InstanceManager.vue) reach the
// page's state, its action runner, its loaders and its shared actions.
import { inject } from 'vue';

export const INSTANCE_PAGE = Symbol('instance page');

export function useInstancePage() {
  const page = inject(INSTANCE_PAGE);
  if (!page) throw new Error('an instance tab outside the instance page');
  return page;
}
