// Stands where a view that is not built yet will go.
export function PlaceholderView({ title }: { title: string }) {
  return (
    <div className="flex h-full items-center justify-center bg-[#1e1e2e] text-sm text-[#6c7086]" data-placeholder-view={title}>
      {title}
    </div>
  );
}
