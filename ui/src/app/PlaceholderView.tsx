// Stands where a view that is not built yet will go.
export function PlaceholderView({ title }: { title: string }) {
  return (
    <div className="flex h-full items-center justify-center bg-mk-base text-sm text-mk-overlay" data-placeholder-view={title}>
      {title}
    </div>
  );
}
