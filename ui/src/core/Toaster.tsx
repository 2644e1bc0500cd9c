import { Toaster as SonnerToaster, type ToasterProps } from "sonner";

/** The page's toast host in its dark style, coloured by the theme variables. */
export function Toaster(props: ToasterProps) {
  return (
    <SonnerToaster
      theme="dark"
      {...props}
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
          ...props.style,
        } as React.CSSProperties
      }
    />
  );
}

export { toast } from "sonner";
export default Toaster;
