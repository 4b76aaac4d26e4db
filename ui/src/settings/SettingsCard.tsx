// One card of the settings view: an icon and a title above its content.
import type { ComponentType, ReactNode } from "react";
import clsx from "clsx";

export interface SettingsCardProps {
  icon: ComponentType<{ size?: number; className?: string }>;
  /** Tailwind text-colour class of the icon. */
  iconClass: string;
  title: string;
  className?: string;
  children: ReactNode;
}

export function SettingsCard({ icon: Icon, iconClass, title, className, children }: SettingsCardProps) {
  return (
    <section
      aria-label={title}
      className={clsx("rounded-2xl border border-mk-surface0 bg-mk-mantle/80 p-5", className)}
    >
      <div className="mb-4 flex items-center gap-2">
        <Icon size={18} className={iconClass} />
        <h2 className="text-sm font-semibold text-mk-text">{title}</h2>
      </div>
      {children}
    </section>
  );
}
